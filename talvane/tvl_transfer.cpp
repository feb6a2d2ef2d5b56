// tvl_transfer: SEND and RECEIVE (and their aliases): the words of a transfer request; the
// transfer itself is transfer.cpp's.
#include <string>

#include "talvane/transfer.h"
#include "talvane/tvl_host.h"
#include "talvane/tvl_host_parse.h"

// FROM [TO] DEST [ASCII|BINARY] [REPLACE]; REPLACE only where `allow_replace`.
static int16_t parse_request(const char* args, bool allow_replace, TransferRequest* req) {
    const char* rest = args;
    std::string word;
    if (!tvl_take_text(&rest, &req->from) || req->from.empty()) return TVL_BAD_SYNTAX;
    if (!tvl_take_text(&rest, &req->to)) return TVL_BAD_SYNTAX;
    // TO is skipped as a filler just when more text follows: "A TO B" sends to B, while "A TO"
    // keeps TO itself as the destination.
    if (tvlh_keyword_is(req->to, "TO") && !tvlh_at_end(rest) &&
        !tvl_take_text(&rest, &req->to))
        return TVL_BAD_SYNTAX;
    // Tested after the filler is resolved, so it covers an empty quoted text in either position.
    if (req->to.empty()) return TVL_BAD_SYNTAX;
    bool mode_given = false;
    while (tvl_take_word(&rest, &word)) {
        // Once a mode is given, a second one falls through to the syntax error, as does a repeated
        // REPLACE.
        if (!mode_given && (tvlh_keyword_is(word, "ASCII") || tvlh_keyword_is(word, "BINARY"))) {
            req->binary = tvlh_keyword_is(word, "BINARY");
            mode_given = true;
        } else if (allow_replace && !req->replace && tvlh_keyword_is(word, "REPLACE")) {
            req->replace = true;
        } else {
            return TVL_BAD_SYNTAX;
        }
    }
    return TVL_OK;
}

// Passing false makes REPLACE a syntax error for an upload, found before any transfer starts.
int16_t tvl_send(TvlContext& ctx) {
    TransferRequest req;
    if (int16_t rc = parse_request(ctx.args, false, &req)) return rc;
    return transfer_send(req);
}

int16_t tvl_receive(TvlContext& ctx) {
    TransferRequest req;
    if (int16_t rc = parse_request(ctx.args, true, &req)) return rc;
    return transfer_receive(req);
}
