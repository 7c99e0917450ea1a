// The floor for install's copy: each file of a list moved in 10240-byte
// blocks with plain read and write calls through one buffer, and nothing
// else (no paths to resolve, no directories to make, no stamps).
//
// usage: block_copy FROM TO [FROM TO ...]   (TO's folder must exist)
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

static char block[10240];

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        int from = open(argv[i], O_RDONLY);
        int to = open(argv[i + 1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (from < 0 || to < 0) {
            std::perror(argv[from < 0 ? i : i + 1]);
            return 1;
        }
        ssize_t count;
        while ((count = read(from, block, sizeof block)) > 0)
            if (write(to, block, static_cast<size_t>(count)) != count) {
                std::perror(argv[i + 1]);
                return 1;
            }
        close(from);
        close(to);
    }
    return 0;
}
