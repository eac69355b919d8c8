// HTML pages that open with an upper-case document type declaration.
#include "carver/Signatures.h"

namespace {

SignatureResult TestHtml(const SectorBytes& s) {
    return BytesAre(s.bytes, 0, "<!DOCTYPE HTML ") ? Matched(kDeepHtm) : kNoMatch;
}

} // namespace

constinit const SignatureTest kHtmlSignature{"htm", 0, 1, {'<'}, TestHtml};
