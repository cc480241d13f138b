#pragma once
// The token codes the scanner hands to the grammar. The numbers are part of the contract
// between the two and start above the single-character range, as generated parsers expect.

namespace quor {

struct ParamToken {
    static constexpr int END = 0;
    static constexpr int NAME = 257;
    static constexpr int NUMBER = 258;
    static constexpr int TYPE_U8 = 259;
    static constexpr int TYPE_S8 = 260;
    static constexpr int TYPE_U16 = 261;
    static constexpr int TYPE_S16 = 262;
    static constexpr int TYPE_U32 = 263;
    static constexpr int TYPE_S32 = 264;
    static constexpr int TYPE_ASCII = 265;
    static constexpr int EOL = 266;
    static constexpr int RESERVED = 267; // never produced
    static constexpr int STRING = 268;
    static constexpr int TEXT = 269;
};

} // namespace quor
