// Disk images as media of the DOS-services layer: a drive whose host path is
// a regular file or a block device holds the FAT12/FAT16 disk inside it. The
// image is opened anew at every access, so re-pointing the path (or changing
// the floppy in the drive) changes the disk; a file once opened keeps reading
// the disk it was opened on. Image media are read-only: every operation that
// would write fails with EROFS.
#pragma once

#include <optional>
#include <string>

namespace dos {

// Why the last image read failed, while errno still reports that failure.
std::optional<std::string> image_failure_text();

}  // namespace dos
