// Locations: their text form read and written back, the query's items, and
// the texts and parts that make no location.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "router/location.h"

namespace {

using router::Location;
using router::LocationError;
using Items = std::vector<Location::QueryItem>;

// Checks how a Location is read from text, written back and built from parts, and which input it
// refuses. Each table row pairs a text with the parts expected from it. Query and fragment are
// optional so that an absent part differs from an empty one: "/home#" has an empty fragment and no
// query. Texts at the size limits must pass, and those just beyond must fail.
struct ParseCase {
    const char* text;
    const char* path;
    std::optional<std::string> query;
    Items items;
    std::optional<std::string> fragment;
};

TEST(LocationTest, ReadsPathQueryItemsAndFragmentAndWritesTheTextBackAsGiven) {
    // The query keeps its raw text while its items are decoded: "a+b=c%20d&e&&f=" gives "a b" with
    // "c d", then "e" and "f" with empty values, and the gap in "&&" gives no item. Only the first
    // "=" splits an item, the first "#" starts the fragment, and broken escapes such as "%zz" stay
    // as written.
    const ParseCase cases[] = {
        {"/", "/", std::nullopt, {}, std::nullopt},
        {"/classroom?token=eyJh.eyJi.c2ln", "/classroom", "token=eyJh.eyJi.c2ln", {{"token", "eyJh.eyJi.c2ln"}},
         std::nullopt},
        {"/home?", "/home", "", {}, std::nullopt},
        {"/home#", "/home", std::nullopt, {}, ""},
        {"/x?a+b=c%20d&e&&f=", "/x", "a+b=c%20d&e&&f=", {{"a b", "c d"}, {"e", ""}, {"f", ""}}, std::nullopt},
        {"/x?a=b=c", "/x", "a=b=c", {{"a", "b=c"}}, std::nullopt},
        {"/x?p=%zz%4&q=100%", "/x", "p=%zz%4&q=100%", {{"p", "%zz%4"}, {"q", "100%"}}, std::nullopt},
        {"/x?u=%E4%B8%AD%2B", "/x", "u=%E4%B8%AD%2B", {{"u", "中+"}}, std::nullopt},
        {"/recording?token=T#part?x=1#2", "/recording", "token=T", {{"token", "T"}}, "part?x=1#2"},
        {"/a%2Fb/c?", "/a%2Fb/c", "", {}, std::nullopt},
        {"/训练?路径=/课", "/训练", "路径=/课", {{"路径", "/课"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Location location = Location::parse(c.text);
        EXPECT_EQ(location.path(), c.path);
        EXPECT_EQ(location.query(), c.query);
        EXPECT_EQ(location.queryItems(), c.items);
        EXPECT_EQ(location.fragment(), c.fragment);
        // The text must come back byte for byte, so a parsed location is not normalised.
        EXPECT_EQ(location.toString(), c.text);
        EXPECT_EQ(Location::tryParse(c.text), location);
    }
}

TEST(LocationTest, TheLastItemOfANameIsItsParameter) {
    // The section occurs twice and the later "uploadLog" wins. A bare "flag" is present with an
    // empty value, while a name in different case counts as absent.
    const Location location = Location::parse("/settings?section=device&userId=u-1&section=uploadLog&flag");
    EXPECT_EQ(location.queryParameter("section"), "uploadLog");
    EXPECT_EQ(location.queryParameter("userId"), "u-1");
    EXPECT_EQ(location.queryParameter("flag"), "");
    EXPECT_EQ(location.queryParameter("Section"), std::nullopt);
    EXPECT_EQ(location.queryParameter("missing"), std::nullopt);
}

TEST(LocationTest, TextsThatAreNoLocationAreRefusedWithoutQuotingThem) {
    // The filler alone has the maximum length, so the 15 bytes in front push the text over it.
    const std::string tooLong = "/x?token=secret" + std::string(Location::kMaxTextBytes, 'a');
    std::string tooManyItems = "/x?token=secret";
    // The token is already one item, so the loop takes the count to exactly one above the limit.
    for (std::size_t i = 0; i < Location::kMaxQueryItems; ++i) tooManyItems += "&i=" + std::to_string(i);
    // The text with a null byte is given its length, 16, because a plain literal would end before
    // that byte and make a valid location.
    const std::string refused[] = {
        "",
        "classroom?token=secret",
        "?token=secret",
        "#secret",
        "https://host/classroom?token=secret",
        "/classroom?token=secret\n",
        std::string("/x?token=secret\0", 16),
        "/x?token=secret\x7f",
        tooLong,
        tooManyItems,
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text.substr(0, 60));
        EXPECT_EQ(Location::tryParse(text), std::nullopt);
        try {
            Location::parse(text);
            ADD_FAILURE() << "parsed";
        } catch (const LocationError& e) {
            // A link can carry a token, so the error message must not repeat any of the text.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
        }
    }
}

TEST(LocationTest, TheBoundsThemselvesAreAccepted) {
    // The slash and the filler add up to exactly the limit.
    const std::string longest = "/" + std::string(Location::kMaxTextBytes - 1, 'a');
    EXPECT_EQ(Location::parse(longest).path().size(), Location::kMaxTextBytes);

    std::string mostItems = "/x?";
    // Every round ends in "&", and the empty piece after the last one adds no item, so the count
    // is exactly the limit.
    for (std::size_t i = 0; i < Location::kMaxQueryItems; ++i) mostItems += "i=" + std::to_string(i) + "&";
    EXPECT_EQ(Location::parse(mostItems).queryItems().size(), Location::kMaxQueryItems);
}

TEST(LocationTest, PartsAreWrittenWithEscapesAndReadBackTheSame) {
    const Location location("/settings", {{"section", "device"}, {"user id", "a&b=c+d%#中"}, {"", ""}}, "top");
    // Spaces become "%20" rather than "+", and a real plus becomes "%2B", so neither is mistaken
    // for the other when read. The item with an empty name and value is written as "=" and
    // therefore not lost as an empty piece.
    EXPECT_EQ(location.toString(), "/settings?section=device&user%20id=a%26b%3Dc%2Bd%25%23%E4%B8%AD&=#top");
    const Location read = Location::parse(location.toString());
    EXPECT_EQ(read, location);
    EXPECT_EQ(read.queryItems(), location.queryItems());
    EXPECT_EQ(read.queryParameter("user id"), "a&b=c+d%#中");

    EXPECT_EQ(Location("/"), Location());
    EXPECT_EQ(Location("/home").toString(), "/home");
    EXPECT_EQ(Location("/home", {}, "").toString(), "/home#");
}

TEST(LocationTest, PartsThatMakeNoLocationAreRefused) {
    const auto make = [](std::string path, std::optional<std::string> fragment = std::nullopt) {
        return Location(std::move(path), {}, std::move(fragment));
    };
    EXPECT_THROW(make(""), LocationError);
    EXPECT_THROW(make("settings"), LocationError);
    // Written out, this path would read back as "/settings" with a query, so the parts would not
    // survive the round trip.
    EXPECT_THROW(make("/settings?section=device"), LocationError);
    EXPECT_THROW(make("/settings#top"), LocationError);
    EXPECT_THROW(make("/set\ttings"), LocationError);
    EXPECT_THROW(make("/settings", "to\np"), LocationError);
    EXPECT_THROW(Location("/x", Items(Location::kMaxQueryItems + 1, {"a", "b"})), LocationError);
    // The value alone fills the limit, so the path and the name take the text over it.
    EXPECT_THROW(Location("/x", {{"big", std::string(Location::kMaxTextBytes, 'a')}}), LocationError);
}

}  // namespace
