#include "platform/format/json.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace voltaro;
using json::Json;

namespace {

struct Point {
    int x = 0;
    std::optional<double> weight;
    static Point fromJson(const Json& j)
    {
        json::Reader r(j);
        return Point {r.required<int>("x"), r.optional<double>("weight")};
    }
    Json toJson() const { return json::Writer().put("x", x).putOptional("weight", weight); }
};

struct Shape {
    QString name;
    QUuid id;
    Date created;
    std::vector<Point> points;
    static Shape fromJson(const Json& j)
    {
        json::Reader r(j);
        return Shape {r.required<QString>("name"), r.required<QUuid>("id"), r.required<Date>("created"),
            r.required<std::vector<Point>>("points")};
    }
    Json toJson() const
    {
        return json::Writer().put("name", name).put("id", id).put("created", created).put("points", points);
    }
};

const char* kShape
    = R"({"name":"a","id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","created":1.5,"points":[{"x":1},{"x":2,"weight":0.5}]})";

TEST(JsonTest, RoundTripUsesUpperCaseUuidsReferenceDatesAndOmitsAbsentOptionals)
{
    const Shape shape = json::decodeDocument<Shape>(kShape);
    EXPECT_EQ(shape.points.size(), 2u);
    EXPECT_FALSE(shape.points[0].weight.has_value());
    const Json out = json::encode(shape);
    EXPECT_EQ(out["id"], "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(out["created"], 1.5);
    EXPECT_FALSE(out["points"][0].contains("weight"));
    EXPECT_EQ(json::decodeDocument<Shape>(json::serialize(out)).toJson(), out);
}

TEST(JsonTest, DecodeFailuresNameTheOffendingField)
{
    struct Case {
        const char* text;
        const char* path;
    };
    const Case cases[] = {
        {R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[]})", "name"}, // missing
        {R"({"name":1,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[]})", "name"}, // wrong type
        {R"({"name":null,"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[]})", "name"},
        {R"({"name":"a","id":"not-a-uuid","created":1,"points":[]})", "id"},
        {R"({"name":"a","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":"yesterday","points":[]})", "created"},
        {R"({"name":"a","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[{"x":1},{"x":true}]})",
            "points[1].x"},
        {R"({"name":"a","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[{"x":2.5}]})", "points[0].x"},
        {R"({"name":"a","id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","created":1,"points":[{"x":1,"weight":"x"}]})",
            "points[0].weight"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            json::decodeDocument<Shape>(c.text);
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodeError& e) {
            EXPECT_EQ(e.path(), c.path) << e.what();
        }
    }
    EXPECT_THROW(json::decodeDocument<Shape>("{"), json::DecodeError);
    EXPECT_THROW(json::decodeDocument<Shape>("[]"), json::DecodeError);
}

TEST(JsonTest, HostileDocumentsFailAsDecodeErrors)
{
    // Nothing the parser or the decoder meets may escape as another exception: a caller that
    // handles DecodeError must never be taken down by the content of a file.
    const std::string deep = std::string(20000, '[') + std::string(20000, ']');
    const std::string deepObjects = [] {
        std::string s;
        for (int i = 0; i < 20000; ++i)
            s += R"({"a":)";
        return s + "1" + std::string(20000, '}');
    }();
    const std::string cases[] = {
        R"({"x":1e400})", // beyond a double
        R"({"x":-1e400})",
        R"({"x":1,"weight":1e400})",
        R"({"x":1e300})", // a double far beyond any integer
        R"({"x":-9.3e18})",
        R"({"x":9223372036854775808})",
        deep,
        deepObjects,
        "[" + deep,
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text.substr(0, 40));
        try {
            json::decodeDocument<Point>(QByteArray::fromStdString(text));
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodeError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped as " << e.what();
        }
    }
    EXPECT_THROW(json::decode<std::int64_t>(Json(9223372036854775808.0)), json::DecodeError);
    EXPECT_THROW(json::decode<std::uint64_t>(Json(-1.0)), json::DecodeError);
    EXPECT_EQ(json::decode<std::int64_t>(Json(-9223372036854775808.0)), std::numeric_limits<std::int64_t>::min());

    // Nesting as deep as a stored record ever goes is fine; brackets inside strings do not count.
    const std::string nested = std::string(json::kMaxNestingDepth, '[') + std::string(json::kMaxNestingDepth, ']');
    EXPECT_NO_THROW(json::parse(QByteArray::fromStdString(nested)));
    EXPECT_THROW(json::parse(QByteArray::fromStdString("[" + nested + "]")), json::DecodeError);
    const std::string quoted = R"(["\")" + std::string(1000, '[') + R"(", "\\"])"; // ["\"[[[...", "\\"]
    EXPECT_NO_THROW(json::parse(QByteArray::fromStdString(quoted)));
}

TEST(JsonTest, NullOptionalIsAbsentUnknownKeysAreIgnoredAndIntegralFloatsAreIntegers)
{
    const Point p = json::decodeDocument<Point>(R"({"x":3.0,"weight":null,"extra":[1,2]})");
    EXPECT_EQ(p.x, 3);
    EXPECT_FALSE(p.weight.has_value());
    EXPECT_THROW(json::decodeDocument<Point>(R"({"x":3000000000})"), json::DecodeError); // out of int range
    EXPECT_THROW(json::decode<bool>(Json(1)), json::DecodeError);
    EXPECT_THROW(json::decode<int>(Json(true)), json::DecodeError);
}

TEST(JsonTest, NonFiniteNumbersAreRefusedOnEncode)
{
    EXPECT_THROW(json::encode(Point {1, std::nan("")}), json::EncodeError);
    EXPECT_THROW(json::encode(HUGE_VAL), json::EncodeError);
    EXPECT_THROW(json::encode(Date::fromReferenceSeconds(INFINITY)), json::EncodeError);
    EXPECT_NO_THROW(json::encode(Point {1, 2.0}));
}

TEST(JsonTest, DataIsBase64)
{
    const QByteArray bytes("\x01\x02\xff", 3);
    EXPECT_EQ(json::encode(bytes), "AQL/");
    EXPECT_EQ(json::decode<QByteArray>(Json("AQL/")), bytes);
    EXPECT_THROW(json::decode<QByteArray>(Json("!!")), json::DecodeError);
}

} // namespace
