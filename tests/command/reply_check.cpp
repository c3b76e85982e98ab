// Compiled, not run: with no case defined every reply goes out as its entry
// says and the file compiles; with one case's name defined that wrong use
// alone is added, and the compiler must reject it with an error that one of
// the "// error:" lines under the case names (a regular expression over the
// compiler's messages and notes: one line for GCC's wording, one for
// Clang's, where they differ).
#include "command/replies.h"
#include "harness/replies.h"

void RepliesAsDeclared(AShooterPlayerController* controller, const FString& name) {
    SendReply(controller, replies::kAim);
    SendReply(controller, replies::kConfirmation, name);
    // An entry of its own checks its text when it is compiled, as the
    // catalogue's do.
    constexpr FixedReply fixed{"Dino Region must be 0-5", kRefusalRed};
    constexpr ArgumentReply with_argument{"{} Color updated", kConfirmationGreen};
    SendReply(controller, fixed);
    SendReply(controller, with_argument, name);
    constexpr harness::FixedReply test_fixed{"kFixed", "That is not your dinosaur", harness::kRed};
    constexpr harness::ArgumentReply test_form{"kForm", "{} Color updated", harness::kGreen};
    (void)test_fixed, (void)test_form;

#if defined(FIXED_REPLY_GIVEN_AN_ARGUMENT)
    // error: no known conversion for argument 2 from .const FixedReply. .*to .const ArgumentReply&
    // error: no known conversion from .const ReplyEntry<false>. to .const ReplyEntry<true>. for 2nd argument
    SendReply(controller, replies::kAim, name);
#elif defined(ARGUMENT_REPLY_WITHOUT_ITS_ARGUMENT)
    // error: no known conversion for argument 2 from .const ArgumentReply. .*to .const FixedReply&
    // error: no known conversion from .const ReplyEntry<true>. to .const ReplyEntry<false>. for 2nd argument
    SendReply(controller, replies::kConfirmation);
#elif defined(COLOUR_PASSED_APART)
    // error: no known conversion for argument 2 from .const ReplyColour. to .const ArgumentReply&
    // error: no known conversion from .const ReplyColour. to .const ArgumentReply. .*for 2nd argument
    SendReply(controller, kConfirmationGreen, replies::kAim);
#elif defined(ARGUMENT_REPLY_WITHOUT_PLACEHOLDER)
    // error: ReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr ArgumentReply wrong{"Color updated", kConfirmationGreen};
#elif defined(ARGUMENT_REPLY_WITH_TWO_PLACEHOLDERS)
    // error: ReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr ArgumentReply wrong{"{} Color updated {}", kConfirmationGreen};
#elif defined(ARGUMENT_REPLY_WITH_A_STRAY_BRACE)
    // error: ReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr ArgumentReply wrong{"{} Color } updated", kConfirmationGreen};
#elif defined(ARGUMENT_REPLY_WITH_A_CLOSING_BRACE_ALONE)
    // error: ReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr ArgumentReply wrong{"Color updated}", kConfirmationGreen};
#elif defined(ARGUMENT_REPLY_WITH_AN_OPENING_BRACE_ALONE)
    // error: ReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr ArgumentReply wrong{"Color {updated", kConfirmationGreen};
#elif defined(FIXED_REPLY_WITH_A_PLACEHOLDER)
    // error: ReplyWithoutArgumentHoldsABrace
    constexpr FixedReply wrong{"{} Color updated", kConfirmationGreen};
#elif defined(FIXED_REPLY_WITH_A_BRACE)
    // error: ReplyWithoutArgumentHoldsABrace
    constexpr FixedReply wrong{"Dino Region must be {0-5", kRefusalRed};
#elif defined(REPLY_TEXT_MADE_AT_RUN_TIME)
    // error: not (usable in )?a constant expression
    const char* const text = name.IsEmpty() ? "Color updated" : "{} Color updated";
    SendReply(controller, ArgumentReply{text, kConfirmationGreen}, name);
#elif defined(TEST_REPLY_WITHOUT_PLACEHOLDER)
    // error: TestReplyWithArgumentHoldsNotJustOnePlaceholder
    constexpr harness::ArgumentReply wrong{"kWrong", "Color updated", harness::kGreen};
#elif defined(TEST_REPLY_WITH_A_PLACEHOLDER)
    // error: TestReplyWithoutArgumentHoldsABrace
    constexpr harness::FixedReply wrong{"kWrong", "{} Color updated", harness::kRed};
#endif
}
