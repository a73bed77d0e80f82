// vacard's command line: options and operands, the usage, and the errors a person can act on,
// each with its exit code.
#include "tests/support/TemporaryRegistry.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CVacardTool.h"
#include "tools/commands/CArguments.h"
#include "tools/console/Text.h"

#include <gtest/gtest.h>

#include <cwctype>

using namespace dv_test;

namespace {

// Tests the command line at two levels: the parser alone against a made-up syntax, and whole
// commands run inside the test process with their output and errors captured. A run's exit code
// and text come back together, and most checks look for a fragment of the text. The cases expect 0
// for a request that is answered, 2 for a command line that is refused and 1 for a file that
// cannot be played.
const CommandSyntax kSyntax = {L"demo",
                               L"FILE",
                               L"a command for the test",
                               {{L"--seconds", L"S", L"how long"}, {L"--loop", L"", L"again"}},
                               1,
                               1,
                               L""};

struct Outcome {
    int code;
    CapturedOutput out;
};

// Each run gets a new tool and a new capture, so text found in an outcome comes from that run
// alone.
Outcome RunVacard(const std::vector<std::wstring>& words) {
    Outcome outcome;
    outcome.code = CVacardTool().Run(words, outcome.out);
    return outcome;
}

bool Says(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

} // namespace

TEST(CommandLineTest, OptionsTakeTheirValuesEitherWayAndFlagsTakeNone) {
    CArguments args;
    std::wstring problem;
    ASSERT_TRUE(args.Parse(kSyntax, {L"--seconds=2.5", L"--loop", L"in.wav"}, &problem)) << problem;
    EXPECT_EQ(L"2.5", args.Value(L"--seconds"));
    EXPECT_TRUE(args.Has(L"--loop"));
    EXPECT_EQ(std::vector<std::wstring>{L"in.wav"}, args.Operands());
    double seconds = 0;
    EXPECT_TRUE(args.Number(L"--seconds", 0, 10, &seconds, &problem));
    EXPECT_EQ(2.5, seconds);

    CArguments dashed;
    // The word after --seconds is its value even though it starts with a dash, and a bare -- ends
    // the options, so the --loop behind it is an operand.
    ASSERT_TRUE(dashed.Parse(kSyntax, {L"--seconds", L"-1", L"--", L"--loop"}, &problem));
    EXPECT_EQ(L"-1", dashed.Value(L"--seconds"));
    EXPECT_EQ(std::vector<std::wstring>{L"--loop"}, dashed.Operands());
    // Parse accepted -1 as text; the range is checked only when the value is asked for as a
    // number.
    EXPECT_FALSE(dashed.Number(L"--seconds", 0, 10, &seconds, &problem));
    EXPECT_EQ(L"--seconds must lie between 0 and 10, not -1", problem);
}

TEST(CommandLineTest, ArgumentsThatDoNotFitAreNamed) {
    const struct {
        std::vector<std::wstring> words;
        const wchar_t* said;
    } cases[] = {
        {{L"--speed", L"2", L"f"}, L"unknown option --speed for 'vacard demo'"},
        {{L"f", L"--seconds"}, L"--seconds needs a value: --seconds S"},
        {{L"--loop=yes", L"f"}, L"--loop takes no value"},
        {{L"--loop", L"--loop", L"f"}, L"--loop is given twice"},
        {{}, L"'vacard demo' needs FILE"},
        {{L"f", L"g"}, L"unexpected argument g"},
    };
    for (const auto& c : cases) {
        CArguments args;
        std::wstring problem;
        EXPECT_FALSE(args.Parse(kSyntax, c.words, &problem));
        // The whole message is compared here, not a fragment, so any change of wording in the
        // parser must be made in these cases too.
        EXPECT_EQ(c.said, problem);
    }
    CArguments args;
    std::wstring problem;
    // Parsing succeeds because it does not look at what kind of value an option takes; WholeNumber
    // is what refuses 'soon'.
    ASSERT_TRUE(args.Parse(kSyntax, {L"--seconds", L"soon", L"f"}, &problem));
    long whole = 0;
    EXPECT_FALSE(args.WholeNumber(L"--seconds", 1, 5, &whole, &problem));
    EXPECT_EQ(L"--seconds needs a whole number, not 'soon'", problem);
}

TEST(CommandLineTest, EveryCommandAnswersHelpWithItsUsage) {
    const Outcome overview = RunVacard({L"--help"});
    EXPECT_EQ(0, overview.code);
    for (const wchar_t* command :
         {L"play", L"record", L"devices", L"register", L"unregister", L"status", L"check"}) {
        SCOPED_TRACE(testing::Message() << command);
        // The spaces around the name keep one command from passing for another: "  register " is
        // not found in "  unregister ".
        EXPECT_TRUE(Says(overview.out.AllLines(), std::wstring(L"  ") + command + L" "));
        const Outcome help = RunVacard({command, L"--help"});
        EXPECT_EQ(0, help.code);
        EXPECT_TRUE(Says(help.out.AllLines(), std::wstring(L"Usage: vacard ") + command));
        EXPECT_TRUE(Says(help.out.AllLines(), L"--help"));
        EXPECT_TRUE(help.out.errors.empty());
    }
    // No words at all count as a usage error, unlike --help, which exits with 0.
    EXPECT_EQ(2, RunVacard({}).code);
}

TEST(CommandLineTest, VersionTellsTheVersionOfTheModules) {
    const Outcome version = RunVacard({L"--version"});
    EXPECT_EQ(0, version.code);
    // Four numbers, as the modules' version blocks give them.
    const std::wstring text = version.out.AllLines();
    const std::wstring prefix = L"vacard ";
    // A search backwards from position 0 can match only at the very start, so this asks whether
    // the text begins with the prefix.
    ASSERT_EQ(0u, text.rfind(prefix, 0)) << text;
    const size_t end = text.find(L", ", prefix.size());
    ASSERT_NE(std::wstring::npos, end) << text;
    const std::wstring number = text.substr(prefix.size(), end - prefix.size());
    int nParts = 1;
    for (size_t i = 0; i < number.size(); ++i) {
        const bool bDot = number[i] == L'.';
        // A dot may neither come first nor follow another dot, and anything else must be a digit.
        // A dot at the very end gets past this and is caught after the loop.
        EXPECT_TRUE(bDot ? i > 0 && number[i - 1] != L'.' : iswdigit(number[i]) != 0) << text;
        nParts += bDot ? 1 : 0;
    }
    EXPECT_EQ(4, nParts) << text;
    EXPECT_NE(L'.', number.back()) << text;
}

// The range a refusal names is the one the command's help shows.
TEST(CommandLineTest, TheHelpShowsEveryLimitTheCommandEnforces) {
    const struct {
        std::vector<std::wstring> words; // a value out of range
    } cases[] = {
        {{L"play", L"--tone", L"440", L"--rate", L"999"}},
        {{L"play", L"--tone", L"440", L"--rate", L"768001"}},
        {{L"play", L"--tone", L"440", L"--channels", L"65"}},
        {{L"play", L"--tone", L"440", L"--seconds", L"0"}},
        {{L"record", L"out.wav", L"--seconds", L"0"}},
        {{L"record", L"out.wav", L"--timeout", L"2000000"}},
    };
    for (const auto& c : cases) {
        // Relies on each case ending with the option and then its refused value; a new case must
        // keep that order.
        const std::wstring option = c.words[c.words.size() - 2];
        SCOPED_TRACE(testing::Message() << ToUtf8(c.words[0] + L" " + option));
        const Outcome refused = RunVacard(c.words);
        EXPECT_EQ(2, refused.code);
        const std::wstring said = refused.out.AllErrors();
        const std::wstring between = option + L" must lie between ";
        const size_t from = said.find(between);
        ASSERT_NE(std::wstring::npos, from) << ToUtf8(said);
        const size_t low = from + between.size();
        const size_t and_ = said.find(L" and ", low);
        // If " and " was not found, and_ is npos and the search for the comma from there fails as
        // well, so the one assertion below covers both.
        const size_t comma = said.find(L",", and_);
        ASSERT_NE(std::wstring::npos, comma) << ToUtf8(said);
        // Turns the refusal's wording into the help's: "between 0 and 10, not -1" becomes "0 to
        // 10". The 5 is the length of " and ".
        const std::wstring range =
            said.substr(low, and_ - low) + L" to " + said.substr(and_ + 5, comma - and_ - 5);
        const Outcome help = RunVacard({c.words[0], L"--help"});
        EXPECT_TRUE(Says(help.out.AllLines(), range)) << ToUtf8(range);
    }
}

TEST(CommandLineTest, UsageErrorsExitWithTwoAndPointToTheHelp) {
    const struct {
        std::vector<std::wstring> words;
        const wchar_t* said;
    } cases[] = {
        {{L"dance"}, L"unknown command 'dance'"},
        {{L"play"}, L"give a WAV file to play, or --tone HZ"},
        {{L"play", L"a.wav", L"--tone", L"440"}, L"give a WAV file or --tone, not both"},
        {{L"play", L"--tone", L"440", L"--loop"}, L"--loop applies to a WAV file"},
        {{L"play", L"-", L"--loop"}, L"--loop cannot play standard input again"},
        {{L"play", L"a.wav", L"--rate", L"8000"}, L"apply to --tone only"},
        {{L"play", L"--tone", L"30000"}, L"--tone must lie between 1 and 22049, not 30000"},
        {{L"play", L"--tone", L"440", L"--rate", L"8000", L"--tone", L"1"}, L"given twice"},
        {{L"play", L"--tone", L"440", L"--bits", L"12"}, L"--bits must be 8, 16, 24 or 32"},
        {{L"play", L"--tone", L"440", L"--float", L"--bits", L"16"}, L"32 or 64 with --float"},
        {{L"play", L"--tone", L"440", L"--seconds", L"0"}, L"--seconds must lie between"},
        {{L"record"}, L"'vacard record' needs OUT.wav"},
        {{L"record", L"out.wav", L"--seconds", L"x"}, L"--seconds needs a number, not 'x'"},
        {{L"check", L"in.wav"}, L"--tone HZ is needed"},
        {{L"status", L"now"}, L"unexpected argument now"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.said);
        const Outcome outcome = RunVacard(c.words);
        // Checked along with the message, since scripts see only the code: 2 sets a mistyped
        // command apart from a file that fails with 1.
        EXPECT_EQ(2, outcome.code);
        EXPECT_TRUE(Says(outcome.out.AllErrors(), c.said)) << outcome.out.AllErrors();
        // Whatever the mistake, the errors must also mention --help.
        EXPECT_TRUE(Says(outcome.out.AllErrors(), L"--help"));
    }
}

#ifndef _WIN32
// A name space the stand-in cannot name objects in stops every command before it does anything,
// with the variable and its rule; the help is still answered.
TEST(CommandLineTest, AnUnusableNameSpaceIsRefusedByEveryCommand) {
    // Should a command get past the check, it registers nothing in the user's registry.
    TemporaryRegistry registry;
    // Here the registry is a plain local object and not an installed test environment, so SetUp
    // and TearDown have to be called by hand.
    registry.SetUp();
    const char* pszSaved = std::getenv("DRAVENHOLT_NAMESPACE");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string saved = pszSaved ? pszSaved : "";
    // Only the hyphen breaks the rule: the name's 8 characters are well within the 32 allowed.
    setenv("DRAVENHOLT_NAMESPACE", "my-space", 1);
    const std::vector<std::vector<std::wstring>> commands = {
        {L"play", L"--tone", L"440", L"--seconds", L"1"},
        {L"record", L"take.wav", L"--seconds", L"1"},
        {L"devices"},
        {L"status"},
        {L"register"},
        {L"unregister"},
        {L"check", L"take.wav", L"--tone", L"440"},
        {L"config"},
    };
    for (const auto& words : commands) {
        SCOPED_TRACE(ToUtf8(words[0]));
        const Outcome outcome = RunVacard(words);
        EXPECT_EQ(2, outcome.code);
        EXPECT_TRUE(Says(outcome.out.AllErrors(), L"DRAVENHOLT_NAMESPACE=my-space"))
            << outcome.out.AllErrors();
        EXPECT_TRUE(Says(outcome.out.AllErrors(), L"letters, digits and _ only, at most 32"));
        // Nothing on standard output shows that the refusal came before the command printed any
        // result.
        EXPECT_TRUE(outcome.out.AllLines().empty()) << outcome.out.AllLines();
    }
    // Has to run before the variable is restored, or it would not show that help is answered under
    // a bad name space.
    EXPECT_EQ(0, RunVacard({L"play", L"--help"}).code);
    setenv("DRAVENHOLT_NAMESPACE", saved.c_str(), 1);
    registry.TearDown();
}
#endif

TEST(CommandLineTest, AFileThatCannotBePlayedFailsNamingIt) {
    TempDirectory dir;
    const std::wstring text = dir.Path(L"notes.wav");
    // A hundred letters have no RIFF header, so the file opens but is not recognised as WAV.
    WriteBytes(text, std::vector<BYTE>(100, 'n'));
    const std::wstring empty = dir.Path(L"empty.wav");
    // Written with a format but no samples, so it gets past the WAV check and fails only for
    // having nothing to play.
    WriteWav(empty, CWaveFormat::Make(8000, 1, 16, false), {});
    const struct {
        std::wstring path;
        const wchar_t* said;
    } cases[] = {
        {dir.Path(L"missing.wav"), L"cannot open"},
        {text, L"is not a WAV file"},
        {empty, L"holds no audio"},
    };
    for (const auto& c : cases) {
        const Outcome outcome = RunVacard({L"play", c.path});
        // 1 and not 2, because the command line itself is well formed and it is the file that
        // fails.
        EXPECT_EQ(1, outcome.code);
        // The path must appear in the error, so that a user who names several files can tell which
        // one failed.
        EXPECT_TRUE(Says(outcome.out.AllErrors(), c.path)) << outcome.out.AllErrors();
        EXPECT_TRUE(Says(outcome.out.AllErrors(), c.said)) << outcome.out.AllErrors();
    }
}
