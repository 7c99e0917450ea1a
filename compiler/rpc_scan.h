// Token scanner over the preprocessed input, and the report of an error
// found in it.
#pragma once

#include <string_view>

#include "rpc_lines.h"
#include "rpc_scan_report.h"
#include "rpc_tokens.h"

// The scanner's place in the input, as an error report shows it.
ScannedLine scanned_line();

// Reports an error in the input at the scanner's place and ends the run
// through abort_run. The message is complete, without a line end.
[[noreturn]] void syntax_error(std::string_view message);

// Returns the line state to the start of a run, so that the next read
// fetches the first line.
void reset_scanner_state();
// Hands the scanner the pass's whole text, to read instead of in_file; the
// caller keeps it unchanged until the next reset. Without it the scanner
// reads in_file to its end at the first fetch. Either way the text is cut
// into lines and 1023-byte pieces as a line reader would.
void set_scanner_text(std::string_view text);
// Hands the scanner the start of a text that grows while it is read, as
// set_scanner_text does with a whole one. An error report first lets the
// text come to its end, so that the source of the text has ended before
// anything is said.
void set_growing_scanner_text(std::string_view start, MoreText more);
// Empties the look-ahead. A pass that reads to its end leaves it
// empty; a harness that resumes after an aborted pass needs this.
void discard_pushed_back_token();

void read_token(Token& token);
void peek_token(Token& token);
// The token after the one peek_token shows, leaving both to be read.
void peek_second_token(Token& token);
bool accept_token(TokenKind kind, Token& token);
void expect_token(TokenKind kind, Token& token);
void expect_either(TokenKind kind1, TokenKind kind2, Token& token);
void expect_one_of_three(TokenKind kind1, TokenKind kind2, TokenKind kind3, Token& token);
void expect_value(Token& token);
