/*
 * Pins down how the JSON reading layer reports bad input, down to the exact wording of its
 * ReadError messages. Two case tables drive the field tests: each row's document is wrapped under
 * the key "room", its lambda reads one field, and the result is compared as text. The strict table
 * turns a ReadError into text as well, while the lenient one expects a plain result for whatever
 * the document holds. The remaining tests cover the root check, malformed, out-of-range or deeply
 * nested text, and lists whose unreadable elements are dropped and reported through a callback.
 * Since messages are compared literally, rewording an error or changing the path format breaks
 * rows here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "json/strict.h"

namespace {

using json::Reader;
using json::ReadError;
using json::Value;

// Every field read renders its result as text so one table covers all readers.
struct FieldCase {
    // Doubles as the test's name suffix, so it has to be unique within its table and made of
    // letters, digits or underscores, as gtest demands.
    const char* name;
    const char* document;  // the value of "room" in {"room": ...}
    // May throw ReadError in the strict table, where the test turns it into text. In the lenient
    // table nothing catches it, so a throw fails the row.
    std::function<std::string(const Reader& room)> read;
    std::string expected;  // the rendered result, or "error: <message>"
};

// An empty optional becomes "none". A string comes back bare, so Yoga carries no quotes, while
// other types go through dump(), which keeps the number kind visible: 3 read as a double renders
// as "3.0", read as an integer as "3".
template <typename T>
std::string render(const std::optional<T>& v) {
    if (!v) return "none";
    if constexpr (std::is_same_v<T, std::string>) {
        return *v;
    } else {
        return Value(*v).dump();
    }
}

// For reads that yield a pointer to a value: null stands for "no value" and gives the same "none"
// as an empty optional, so rows of both sorts can share one expected text.
std::string render(const Value* v) { return v ? v->dump() : "none"; }

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of FieldCase.
// Without it a failing row would be shown as the raw bytes of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

// Table instantiation is tied to the fixture class, so strict and lenient rows need one class
// each; sharing one would run every row through both test bodies.
class FieldReadTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FieldReadTest, GivesValueOrNamesPathAndExpectation) {
    const FieldCase& c = GetParam();
    // The added key gives every error a known path start: {"id":7} becomes {"room":{"id":7}} and
    // its error begins with "room.id".
    const Value doc = json::parse(std::string(R"({"room":)") + c.document + "}");
    std::string actual;
    try {
        // Both child() and the field read stay inside the try. For the document [1] the error
        // concerns "room" itself, and the row holds whichever of the two calls raises it.
        actual = c.read(json::requireObjectRoot(doc).child("room"));
    } catch (const ReadError& e) {
        // The prefix keeps an error apart from a string that was read successfully. Only ReadError
        // is rendered; another exception type escapes and fails the test.
        actual = std::string("error: ") + e.what();
    }
    EXPECT_EQ(actual, c.expected);
}

// Strict rows. A required field tells missing from null in its message, whereas an optional one
// gives "none" for both but still throws on a wrong type. Integers are never taken from reals, so
// even 12.0 is refused, yet a double may come from an integer: 12 reads as 12.0. The integer limit
// is tested on both sides: 9223372036854775807 passes, and one more is a range error that still
// says "got integer". When a parent is missing, the error names the parent, room.owner, not the
// field wanted below it.
const FieldCase kFieldCases[] = {
    {"StringPresent", R"({"id":"r-1"})", [](const Reader& r) { return r.requireString("id"); }, "r-1"},
    {"StringMissing", R"({})", [](const Reader& r) { return r.requireString("id"); },
     "error: room.id: expected string, missing"},
    {"StringNull", R"({"id":null})", [](const Reader& r) { return r.requireString("id"); },
     "error: room.id: expected string, got null"},
    {"StringGotInteger", R"({"id":7})", [](const Reader& r) { return r.requireString("id"); },
     "error: room.id: expected string, got integer"},

    {"IntPlain", R"({"seats":12})", [](const Reader& r) { return std::to_string(r.requireInt("seats")); }, "12"},
    {"IntNegative", R"({"seats":-3})", [](const Reader& r) { return std::to_string(r.requireInt("seats")); }, "-3"},
    {"IntLargest", R"({"seats":9223372036854775807})",
     [](const Reader& r) { return std::to_string(r.requireInt("seats")); }, "9223372036854775807"},
    {"IntBeyondRange", R"({"seats":9223372036854775808})",
     [](const Reader& r) { return std::to_string(r.requireInt("seats")); },
     "error: room.seats: expected integer within 64-bit range, got integer"},
    {"IntRejectsFraction", R"({"seats":12.5})", [](const Reader& r) { return std::to_string(r.requireInt("seats")); },
     "error: room.seats: expected integer, got real"},
    {"IntRejectsRealWithZeroFraction", R"({"seats":12.0})",
     [](const Reader& r) { return std::to_string(r.requireInt("seats")); },
     "error: room.seats: expected integer, got real"},
    {"IntRejectsNumericString", R"({"seats":"12"})",
     [](const Reader& r) { return std::to_string(r.requireInt("seats")); },
     "error: room.seats: expected integer, got string"},

    {"DoubleFromInteger", R"({"rate":12})", [](const Reader& r) { return Value(r.requireDouble("rate")).dump(); },
     "12.0"},
    {"DoubleFromReal", R"({"rate":12.5})", [](const Reader& r) { return Value(r.requireDouble("rate")).dump(); },
     "12.5"},
    {"DoubleGotBoolean", R"({"rate":true})", [](const Reader& r) { return Value(r.requireDouble("rate")).dump(); },
     "error: room.rate: expected number, got boolean"},

    {"BoolPresent", R"({"open":false})", [](const Reader& r) { return Value(r.requireBool("open")).dump(); },
     "false"},
    {"BoolGotInteger", R"({"open":1})", [](const Reader& r) { return Value(r.requireBool("open")).dump(); },
     "error: room.open: expected boolean, got integer"},

    {"ObjectGotArray", R"({"owner":[]})", [](const Reader& r) { return r.requireObject("owner").dump(); },
     "error: room.owner: expected object, got array"},
    {"ArrayGotObject", R"({"tags":{}})", [](const Reader& r) { return r.requireArray("tags").dump(); },
     "error: room.tags: expected array, got object"},
    {"ArrayPresent", R"({"tags":["a"]})", [](const Reader& r) { return r.requireArray("tags").dump(); },
     R"(["a"])"},

    {"OptionalStringAbsent", R"({})", [](const Reader& r) { return render(r.optionalString("title")); }, "none"},
    {"OptionalStringNull", R"({"title":null})", [](const Reader& r) { return render(r.optionalString("title")); },
     "none"},
    {"OptionalStringPresent", R"({"title":"Yoga"})", [](const Reader& r) { return render(r.optionalString("title")); },
     "Yoga"},
    {"OptionalStringWrongType", R"({"title":false})",
     [](const Reader& r) { return render(r.optionalString("title")); },
     "error: room.title: expected string, got boolean"},
    {"OptionalIntRejectsReal", R"({"seats":12.5})", [](const Reader& r) { return render(r.optionalInt("seats")); },
     "error: room.seats: expected integer, got real"},
    {"OptionalIntNull", R"({"seats":null})", [](const Reader& r) { return render(r.optionalInt("seats")); }, "none"},
    {"OptionalDoubleFromInteger", R"({"rate":3})", [](const Reader& r) { return render(r.optionalDouble("rate")); },
     "3.0"},
    {"OptionalBoolWrongType", R"({"open":"yes"})", [](const Reader& r) { return render(r.optionalBool("open")); },
     "error: room.open: expected boolean, got string"},
    {"OptionalObjectNull", R"({"owner":null})", [](const Reader& r) { return render(r.optionalObject("owner")); },
     "none"},
    {"OptionalArrayWrongType", R"({"tags":"a"})", [](const Reader& r) { return render(r.optionalArray("tags")); },
     "error: room.tags: expected array, got string"},

    {"NestedPath", R"({"owner":{"profile":{"name":null}}})",
     [](const Reader& r) { return r.child("owner").child("profile").requireString("name"); },
     "error: room.owner.profile.name: expected string, got null"},
    {"NestedChildMissing", R"({})", [](const Reader& r) { return r.child("owner").requireString("name"); },
     "error: room.owner: expected object, missing"},
    {"OptionalChildKeepsPath", R"({"owner":{"id":5}})",
     [](const Reader& r) { return r.optionalChild("owner")->requireString("id"); },
     "error: room.owner.id: expected string, got integer"},
    {"OptionalChildAbsent", R"({})",
     [](const Reader& r) { return std::string(r.optionalChild("owner") ? "present" : "none"); }, "none"},
    {"FieldOfNonObject", R"([1])", [](const Reader& r) { return r.requireString("id"); },
     "error: room: expected object, got array"},
};

// The name function replaces gtest's numeric suffixes with the row's name, so a failure can be
// traced to its row and a single row can be filtered.
INSTANTIATE_TEST_SUITE_P(Readers, FieldReadTest, ::testing::ValuesIn(kFieldCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Lenient reads: the same document rendering, but nothing ever throws; the
// reader may look at any value (a wrong-kind container reads as no fields).
class LenientReadTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(LenientReadTest, GivesTheValueOfTheKindOrNone) {
    const FieldCase& c = GetParam();
    const Value doc = json::parse(std::string(R"({"room":)") + c.document + "}");
    // The reader is built directly on the value, with its path given by hand, instead of through
    // requireObjectRoot and child. That lets a row hand over a non-object such as ["id"] without
    // an object check in between.
    EXPECT_EQ(c.read(Reader(doc.at("room"), "room")), c.expected);
}

// Missing, null, wrong kind and out of range all collapse to "none" here, so each strict error has
// a quiet counterpart: 9223372036854775808 and 12.0 both give no integer. ifNumber still widens 3
// to 3.0, and ifPresent accepts any kind but counts null as absent.
const FieldCase kLenientCases[] = {
    {"StringPresent", R"({"id":"r-1"})", [](const Reader& r) { return render(r.ifString("id")); }, "r-1"},
    {"StringMissing", R"({})", [](const Reader& r) { return render(r.ifString("id")); }, "none"},
    {"StringNull", R"({"id":null})", [](const Reader& r) { return render(r.ifString("id")); }, "none"},
    {"StringGotInteger", R"({"id":7})", [](const Reader& r) { return render(r.ifString("id")); }, "none"},
    {"BoolPresent", R"({"open":false})", [](const Reader& r) { return render(r.ifBool("open")); }, "false"},
    {"BoolGotInteger", R"({"open":1})", [](const Reader& r) { return render(r.ifBool("open")); }, "none"},
    {"IntPlain", R"({"seats":-3})", [](const Reader& r) { return render(r.ifInt("seats")); }, "-3"},
    {"IntLargest", R"({"seats":9223372036854775807})", [](const Reader& r) { return render(r.ifInt("seats")); },
     "9223372036854775807"},
    {"IntBeyondRange", R"({"seats":9223372036854775808})", [](const Reader& r) { return render(r.ifInt("seats")); },
     "none"},
    {"IntGotReal", R"({"seats":12.0})", [](const Reader& r) { return render(r.ifInt("seats")); }, "none"},
    {"NumberFromInteger", R"({"rate":3})", [](const Reader& r) { return render(r.ifNumber("rate")); }, "3.0"},
    {"NumberFromReal", R"({"rate":0.5})", [](const Reader& r) { return render(r.ifNumber("rate")); }, "0.5"},
    {"NumberGotString", R"({"rate":"1"})", [](const Reader& r) { return render(r.ifNumber("rate")); }, "none"},
    {"ObjectPresent", R"({"owner":{"a":1}})", [](const Reader& r) { return render(r.ifObject("owner")); },
     R"({"a":1})"},
    {"ObjectGotArray", R"({"owner":[]})", [](const Reader& r) { return render(r.ifObject("owner")); }, "none"},
    {"ArrayPresent", R"({"tags":["a"]})", [](const Reader& r) { return render(r.ifArray("tags")); }, R"(["a"])"},
    {"ArrayGotObject", R"({"tags":{}})", [](const Reader& r) { return render(r.ifArray("tags")); }, "none"},
    {"PresentOfAnyKind", R"({"tags":[1]})", [](const Reader& r) { return render(r.ifPresent("tags")); }, "[1]"},
    {"PresentNull", R"({"tags":null})", [](const Reader& r) { return render(r.ifPresent("tags")); }, "none"},
    {"PresentMissing", R"({})", [](const Reader& r) { return render(r.ifPresent("tags")); }, "none"},
    {"FieldsOfNonObject", R"(["id"])",
     [](const Reader& r) {
         // Joins all seven lenient reads, so one that finds something changes the text. The array
         // holds the string "id" itself, which must not be mistaken for a field of that name.
         return render(r.ifString("id")) + render(r.ifBool("id")) + render(r.ifInt("id")) + render(r.ifNumber("id")) +
                render(r.ifObject("id")) + render(r.ifArray("id")) + render(r.ifPresent("id"));
     },
     "nonenonenonenonenonenonenone"},
};

INSTANTIATE_TEST_SUITE_P(Readers, LenientReadTest, ::testing::ValuesIn(kLenientCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(StrictRootTest, TopLevelMustBeAnObject) {
    for (const char* text : {"[]", "\"room\"", "null", "12"}) {
        const Value doc = json::parse(text);
        try {
            json::requireObjectRoot(doc);
            // Reached only if the call above did not throw. ADD_FAILURE records the failure and
            // carries on, so the remaining texts are still tried.
            ADD_FAILURE() << text << " was accepted";
        } catch (const ReadError& e) {
            // The root has no key to name, so its own error says "top level"; fields below it
            // start with their key alone, as in "rooms[1].id".
            EXPECT_EQ(std::string(e.what()), "top level: expected object, got " + json::kindName(doc)) << text;
        }
    }
    const Value object = json::parse(R"({"id":"x"})");
    EXPECT_EQ(json::requireObjectRoot(object).requireString("id"), "x");
    // The free function takes the raw value and must agree with the reader's method on the same
    // field.
    EXPECT_EQ(json::requireString(object, "id"), "x");
}

TEST(StrictParseTest, MalformedTextBecomesReadError) {
    // In order: empty input, an unclosed object, a trailing comma, a cut-off literal, and text
    // after a complete value.
    for (const char* text : {"", "{", R"({"a":1,})", "nul", R"({"a":1} trailing)"}) {
        try {
            json::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ReadError& e) {
            // rfind with start position 0 can match only at the beginning, so a result of 0 means
            // "starts with".
            EXPECT_EQ(std::string(e.what()).rfind("invalid JSON: ", 0), 0u) << e.what();
        }
    }
}

TEST(StrictParseTest, ErrorsNameThePlaceNeverTheText) {
    // The parser would quote the token it stopped in; a token may be long or a
    // credential, so the message keeps only where and what went wrong.
    const std::string secret(100000, 's');
    // Each text fails in a different way around a token of 100,000 characters or more. The number
    // case consists of digits, so for it only the length check below can catch a quoted token.
    const std::vector<std::string> texts = {
        R"({"token":")" + secret + "\x01\"}",  // control character in a string
        R"({"token":")" + secret + "\xff\"}",  // not UTF-8
        R"({"token":")" + secret,              // unterminated
        "[1" + std::string(100000, '0') + "e999]",  // number out of range
        R"({"token":)" + secret + "}",         // bad literal
    };
    for (const auto& text : texts) {
        try {
            json::parse(text);
            // Only a short piece is printed, since the whole text would flood the test log.
            ADD_FAILURE() << "accepted: " << text.substr(0, 20);
        } catch (const ReadError& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("invalid JSON: ", 0), 0u) << what.substr(0, 200);
            // Catches a message that quotes a whole token; the next check also catches a short
            // excerpt of the repeated letter.
            EXPECT_LT(what.size(), 200u) << what.substr(0, 200);
            EXPECT_EQ(what.find("sss"), std::string::npos) << what.substr(0, 200);
        }
    }
}

TEST(StrictParseTest, OutOfRangeNumbersAndDeepNestingAreReadErrors) {
    // Builds balanced brackets with nothing inside: depth 2 gives "[[]]".
    const auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    struct Case {
        std::string name;
        std::string text;
        std::string message;  // expected what(), or a prefix when it ends in "..."
    };
    // The out-of-range rows fix only the prefix, leaving the rest of the wording open. The nesting
    // rows fix the whole message, and the last one, at 257, sits just one level over the limit of
    // 256.
    const std::vector<Case> cases = {
        {"huge exponent", "1e400", "invalid JSON: ..."},
        {"huge exponent inside", R"({"a":[1,-1e999]})", "invalid JSON: ..."},
        {"lists 100,000 deep", nested(100000, '[', ']'), "invalid JSON: nested deeper than 256 levels"},
        {"objects 30,000 deep", [] {
             // Every round opens one more object as the value of "a", and the closing braces match
             // the count, so the text is well formed and depth is the only reason to refuse it.
             std::string t;
             for (int i = 0; i < 30000; ++i) t += R"({"a":)";
             return t + "1" + std::string(30000, '}');
         }(),
         "invalid JSON: nested deeper than 256 levels"},
        {"one past the limit", nested(257, '[', ']'), "invalid JSON: nested deeper than 256 levels"},
    };
    for (const auto& c : cases) {
        try {
            json::parse(c.text);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const ReadError& e) {
            const std::string what = e.what();
            // Cuts the three dots off before comparing, so "invalid JSON: ..." asks for a message
            // starting with "invalid JSON: ".
            if (c.message.ends_with("..."))
                EXPECT_EQ(what.rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << c.name << ": " << what;
            else
                EXPECT_EQ(what, c.message) << c.name;
        }
    }
    // The limit itself is still accepted.
    EXPECT_TRUE(json::parse(nested(256, '[', ']')).is_array());
}

TEST(StrictParseTest, KeepsIntegersAndRealsApartAndKeyOrder) {
    const Value v = json::parse(R"({"b":12,"a":12.0})");
    EXPECT_TRUE(v["b"].is_number_integer());
    EXPECT_TRUE(v["a"].is_number_float());
    // "b" comes before "a" in the source, so a container that sorted its keys would fail here;
    // 12.0 must also keep its fraction when written back.
    EXPECT_EQ(v.dump(), R"({"b":12,"a":12.0})");
}

struct Room {
    std::string id;
    std::int64_t seats;
    // Lets EXPECT_EQ compare whole vectors of rooms.
    bool operator==(const Room&) const = default;
};

// Braced initialisation evaluates left to right, so "id" is read first, and an element with both
// fields bad is reported for its id.
Room readRoom(const Reader& r) { return {r.requireString("id"), r.requireInt("seats")}; }

class ReadListTest : public ::testing::Test {
protected:
    // Only the first and last elements are readable as a Room. The last has 0 seats, which is a
    // valid value and must not be taken for a missing one.
    const Value answer = json::parse(R"({"rooms":[
        {"id":"a","seats":4},
        {"id":null,"seats":4},
        "not a room",
        {"id":"d","seats":2.5},
        {"id":"e","seats":0}
    ]})");
    std::vector<std::pair<std::size_t, std::string>> dropped;
    // Captures the fixture and appends to dropped. gtest builds a new fixture for each test, so
    // the record starts empty every time.
    json::DroppedFn onDropped = [this](std::size_t index, const std::string& message) {
        dropped.emplace_back(index, message);
    };
};

TEST_F(ReadListTest, DropsUnreadableElementsAndReportsEach) {
    const std::vector<Room> rooms = json::requireObjectRoot(answer).readListAt("rooms", readRoom, onDropped);

    EXPECT_EQ(rooms, (std::vector<Room>{{"a", 4}, {"e", 0}}));
    // The index is the position in the source array, not in the result: "e" ends up second in
    // rooms although it was element 4. The same index appears in the message's path.
    const std::vector<std::pair<std::size_t, std::string>> expected{
        {1, "rooms[1].id: expected string, got null"},
        {2, "rooms[2]: expected object, got string"},
        {3, "rooms[3].seats: expected integer, got real"},
    };
    EXPECT_EQ(dropped, expected);
}

TEST_F(ReadListTest, FreeFormTakesRawElementsAndAnyException) {
    // A reader over raw values; a non-ReadError failure drops the element too.
    auto ids = json::readList<std::string>(answer["rooms"], [](const Value& v) -> std::string {
        if (!v.is_object()) throw std::invalid_argument("not an object");
        // A throw may stand as one branch of the conditional, whose type is then that of the other
        // branch. Only the id is looked at, so "d" survives here although its 2.5 seats made
        // readRoom reject it.
        return v.at("id").is_string() ? v.at("id").get<std::string>() : throw std::domain_error("no id");
    }, onDropped);

    EXPECT_EQ(ids, (std::vector<std::string>{"a", "d", "e"}));
    // Messages are the exceptions' own texts with no path added, because the callback gets the
    // index separately.
    const std::vector<std::pair<std::size_t, std::string>> expected{{1, "no id"}, {2, "not an object"}};
    EXPECT_EQ(dropped, expected);
}

TEST_F(ReadListTest, NonArrayFailsWholeAndEmptyGivesEmpty) {
    const Value doc = json::parse(R"({"rooms":{},"none":[]})");
    const Reader root = json::requireObjectRoot(doc);
    try {
        // A container of the wrong kind is an error of the whole call, unlike a bad element, and
        // must not pass for an empty list.
        root.readListAt("rooms", readRoom, onDropped);
        ADD_FAILURE() << "object accepted as list";
    } catch (const ReadError& e) {
        EXPECT_STREQ(e.what(), "rooms: expected array, got object");
    }
    EXPECT_TRUE(root.readListAt("none", readRoom, onDropped).empty());
    // Covers both calls above: neither the refused object nor the empty list may report a dropped
    // element.
    EXPECT_TRUE(dropped.empty());
}

}  // namespace
