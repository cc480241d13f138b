/* Grammar of parameter files. Entries are sent the moment they are reduced; with the default
   reductions of the tables an entry whose data can complete is completed (and sent) before an
   unexpected token that follows it is reported. */

%code requires {
#include "params/SemanticValue.h"
namespace quor { class ParamCompiler; }
#define QUORPARAMSTYPE quor::SemanticValue
}

%code {
#include "params/DwlException.h"
#include "params/ParamCompiler.h"
#include "params/ParamToken.h"

#include <cstring>

// Fixed stacks: the value type is a class, so they are never moved or grown. The grammar is
// left-recursive, so no ordinary file comes near the limit.
#define YYINITDEPTH 200
#define YYMAXDEPTH 200

static int quorparamlex(QUORPARAMSTYPE* value, quor::ParamCompiler& compiler)
{
    return compiler.scanner().next(*value);
}

static void quorparamerror(quor::ParamCompiler&, const char* message)
{
    const bool exhausted = std::strcmp(message, "memory exhausted") == 0;
    throw quor::dwl_exception(exhausted ? "parser stack overflow" : "parse error", quor::ParamErrorKind::Syntax);
}
}

%define api.prefix {quorparam}
%define api.pure full
%define api.token.prefix {TOK_}
%parse-param {quor::ParamCompiler& compiler}
%lex-param {quor::ParamCompiler& compiler}

%token NAME 257
%token NUMBER 258
%token TYPE_U8 259
%token TYPE_S8 260
%token TYPE_U16 261
%token TYPE_S16 262
%token TYPE_U32 263
%token TYPE_S32 264
%token TYPE_ASCII 265
%token EOL 266
%token RESERVED 267
%token STRING 268
%token TEXT 269

/* A value line of a table entry may end the file without a line end; then its numbers are
   followed by the next value line's number only in the grammar, never in a file. */
%expect 1

%%

file:           entries
                ;

entries:        entries entry
        |       entry
                ;

entry:          typed_entry
        |       table_entry
                ;

table_entry:    NAME { compiler.clearValues(); } EOL value_lines
                {
                    compiler.resolveTableEntry($1.text);
                    compiler.completeEntry();
                }
                ;

typed_entry:    NAME NUMBER NUMBER NUMBER EOL { compiler.beginTypedEntry($2.number, $3.number); } typed_lines
                {
                    compiler.completeEntry();
                }
                ;

typed_lines:    typed_lines typed_line
        |       typed_line
                ;

typed_line:     numbers type            { compiler.appendNumbersAs($2.typeCode); }
        |       STRING                  { compiler.appendString($1.text); }
        |       EOL
                ;

value_lines:    value_lines value_line
        |       value_line
                ;

value_line:     values line_end
        |       values
                ;

values:         values NUMBER           { compiler.appendNumber($2.number); }
        |       NUMBER                  { compiler.appendNumber($1.number); }
                ;

line_end:       TEXT line_end
        |       EOL
                ;

type:           TYPE_U8
        |       TYPE_U16
        |       TYPE_U32
        |       TYPE_S8
        |       TYPE_S16
        |       TYPE_S32
                ;

numbers:        numbers NUMBER          { compiler.appendNumber($2.number); }
        |       NUMBER                  { compiler.startNumbers($1.number); }
                ;

%%

static_assert(TOK_NAME == quor::ParamToken::NAME && TOK_TEXT == quor::ParamToken::TEXT,
              "the grammar and the scanner agree on token codes");
