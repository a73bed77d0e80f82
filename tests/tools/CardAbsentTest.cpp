// What vacard says when there is no card to use: not registered, no stream, no module. These
// use the card's fixed names, so no other test of the card runs meanwhile.
#include "tests/tools/ToolTestSupport.h"
#include "tools/CVacardTool.h"

#include <gtest/gtest.h>

using namespace dv_test;

namespace {

// Runs the vacard tool inside the test process and compares its exit code and captured text with
// what a machine without the card should give. RunVacard pairs the two in an Outcome, and
// ExpectFailure builds on it for the commands that must fail. Nothing here registers the card, so
// the tests need a machine on which it is not registered.
struct Outcome {
    int code;
    CapturedOutput out;
};

Outcome RunVacard(const std::vector<std::wstring>& words) {
    Outcome outcome;
    outcome.code = CVacardTool().Run(words, outcome.out);
    return outcome;
}

// The code must be 1, not the 2 of a usage error, so the words have to be a valid command line.
// The text is searched for within the errors, so a part of the message is enough.
void ExpectFailure(const std::vector<std::wstring>& words, const std::wstring& said) {
    SCOPED_TRACE(testing::Message() << said);
    const Outcome outcome = RunVacard(words);
    EXPECT_EQ(1, outcome.code);
    EXPECT_NE(std::wstring::npos, outcome.out.AllErrors().find(said)) << outcome.out.AllErrors();
}

} // namespace

TEST(CardAbsentTest, EveryCommandThatNeedsTheCardSaysItIsNotRegistered) {
    TempDirectory dir;
    ExpectFailure({L"play", L"--tone", L"440", L"--seconds", L"1"},
                  L"the card is not registered: run 'vacard register' first");
    ExpectFailure({L"record", dir.Path(L"out.wav")},
                  L"the card is not registered: run 'vacard register' first");
    // The refusal has to come before the output file is created.
    EXPECT_FALSE(FileExists(dir.Path(L"out.wav")));
    ExpectFailure({L"devices"}, L"the card is not registered");
}

TEST(CardAbsentTest, UnregisteringACardThatIsNotRegisteredSaysSoAndSucceeds) {
    const Outcome outcome = RunVacard({L"unregister"});
    // Nothing to remove counts as success, so the notice is looked for in the normal output and
    // not among the errors.
    EXPECT_EQ(0, outcome.code) << outcome.out.AllErrors();
    EXPECT_NE(std::wstring::npos, outcome.out.AllLines().find(
                                      L"The card is not registered: there is nothing to remove"))
        << outcome.out.AllLines();
}

TEST(CardAbsentTest, StatusSaysNothingIsPlaying) {
    ExpectFailure({L"status"}, L"Nothing is playing into the card: it has no stream");
}

TEST(CardAbsentTest, RegisteringWithoutAModuleNamesThePathAndTheReason) {
    TempDirectory dir;
    const std::wstring missing = dir.Path(L"missing.ax");
    ExpectFailure({L"register", missing}, L"cannot load " + missing);
    ExpectFailure({L"unregister", missing}, L"cannot load " + missing);
    const std::wstring text = dir.Path(L"text.ax");
    // This file exists but 4096 letters are no module, so here the loading itself must fail, not
    // the search for the file.
    WriteBytes(text, std::vector<BYTE>(4096, 't'));
    ExpectFailure({L"unregister", text}, L"cannot load " + text);
}
