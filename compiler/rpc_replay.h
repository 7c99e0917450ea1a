// The all-files mode reads the input once when it can. Its passes differ
// only in cpp's define, so for most inputs cpp makes the same text for all
// four, and a pass reading that text would find the same definitions and
// pass the same "%" text through as the first pass did. The first pass
// therefore keeps what it read, in the order it read it, and a later pass
// whose text is the same byte for byte works from that instead of reading
// again: it writes each passed-through text and hands each definition to
// its generator at the moment a pass reading the text would have, with
// the lookups seeing only the definitions read by then.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rpc_util.h"

struct ReadRecord {
    std::string_view text;              // the first pass's text; kept by the driver
    DefinitionList definitions;         // what it read, while not lent to definition_list
    bool lent = false;                  // the definitions are in definition_list
    std::string passed_through;         // every "%" text written, in order
    // Per definition: how much of passed_through had been written when the
    // pass was handed it.
    std::vector<std::size_t> passed_before;
    std::optional<std::string> input_name_after;  // as the reading left it
    bool complete = false;              // the first pass has read to the end
};

// The first pass starts reading; from here on what it reads is noted.
void start_recording(ReadRecord& record);
// The pass is handed the definition it read last.
void note_definition_handed_out(ReadRecord& record);
// The reading of the text has ended (a text that grew while it was read
// is whole only now): the definitions go into the record, leaving
// definition_list empty as for the next pass.
void finish_recording(ReadRecord& record, std::string_view text);

// The text a pass must have to work from the record; none while the record
// is not complete.
std::optional<std::string_view> recorded_text(const ReadRecord& record);

// The definitions go into definition_list, for every pass that works from
// the record, in whatever thread, until put_back_definitions; the list is
// only read meanwhile.
void lend_definitions(ReadRecord& record);
// No pass works from the record any more: the definitions go back into it,
// leaving definition_list empty for a pass that reads its own text.
void put_back_definitions(ReadRecord& record);

// Writes what the first pass read through again to the pass's output for
// a pass that works from the lent record: each passed-through text, and
// each definition handed to emit (if set) with the pass's lookups seeing
// the definitions up to it; then all of them are visible again. Touches
// nothing that other passes working from the record use.
void replay_reading(Emission& e, const ReadRecord& record, void (*emit)(Emission&, const Definition&));
// The name in messages, as the first pass's reading left it.
void restore_input_name(const ReadRecord& record);
