/*
 * Keeps one pass's reading and plays it back for later passes. During reading, offsets into
 * passed_through mark where each definition fell; finish_recording then swaps the definitions out
 * of the shared definition_list. Replay indexes that list, so lend_definitions must come before it
 * and put_back_definitions after the last replay.
 */
#include "rpc_replay.h"

#include <utility>

#include "rpc_scan.h"

void start_recording(ReadRecord& record) {
    record_pass_through(&record.passed_through);
}

void note_definition_handed_out(ReadRecord& record) {
    record.passed_before.push_back(record.passed_through.size());
}

void finish_recording(ReadRecord& record, std::string_view text) {
    record.text = text;
    record_pass_through(nullptr);
    record.input_name_after = input_name;
    std::swap(record.definitions, definition_list);
    record.complete = true;
}

std::optional<std::string_view> recorded_text(const ReadRecord& record) {
    if (!record.complete) return std::nullopt;
    return record.text;
}

void lend_definitions(ReadRecord& record) {
    // A second swap would undo the first, so a repeated call does nothing.
    if (record.lent) return;
    std::swap(record.definitions, definition_list);
    record.lent = true;
}

void put_back_definitions(ReadRecord& record) {
    if (!record.lent) return;
    std::swap(record.definitions, definition_list);
    record.lent = false;
}

void replay_reading(Emission& e, const ReadRecord& record, void (*emit)(Emission&, const Definition&)) {
    std::string_view passed = record.passed_through;
    std::size_t written = 0;
    for (std::size_t position = 0; emit != nullptr && position < record.passed_before.size();
         ++position) {
        std::size_t before = record.passed_before[position];
        // Offsets 3, 3 and 7 write bytes 0 to 2, nothing, then 3 to 6; the rest follows after the
        // loop.
        write_text(e.out, passed.substr(written, before - written));
        written = before;
        e.lookups.visible = position + 1;
        emit(e, definition_list.items[position]);
    }
    write_text(e.out, passed.substr(written));
    e.lookups.visible = no_definition;
}

void restore_input_name(const ReadRecord& record) { input_name = record.input_name_after; }
