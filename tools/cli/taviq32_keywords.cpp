// The keywords of Taviq32's command line, as the completion offers them and
// its man page documents them (the rules are in driver/command_line).
#include "cli/tool_tables.h"

namespace cli {

const KeywordCommand& taviq32_command() {
    static const KeywordCommand command{
        "Taviq32",
        {{"SHELF.BKS", Kind::bookshelf}, {"INDEX.BKI", Kind::index}},
        {
            {"--version", Kind::text, {}},
            {"KVTWORK=", Kind::directory, {}},
            {"KVTPATH=", Kind::directory, {"QUIRDEN"}},
            {"FM=", Kind::directory, {}},
            {"KVTVBUFF=", Kind::text, {}},
            {"KVTLEXIS=", Kind::text,
             {"ENGUS", "ENGUK", "FRENCA", "FRENCH", "GERMAN", "SPANISH", "ITALIAN", "DUTCH",
              "NORWEGN", "PORTUG"}},
            {"KVTBKSBACKUP=", Kind::text, {"NO", "YES"}},
            {"DEBUG", Kind::text, {}},
            {"TESTBKI", Kind::text, {}},
            {"MSGS", Kind::text, {}},
            {"TIME", Kind::text, {}},
            {"PART=", Kind::text, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        },
    };
    return command;
}

}  // namespace cli
