/*
 * Supplies the JSON coding's error paths, UUID text, finite-number check and whole-document
 * parsing and writing. Incoming text is measured for nesting before nlohmann parses it, and a
 * failure in either step leaves as a DecodeError with an empty path. As a decode error unwinds,
 * prefixed() builds its path from the innermost field outwards.
 */
#include "platform/format/json.h"

#include <algorithm>
#include <cmath>

namespace voltaro::json {

// The base is initialised first, so the message reads `path` before the move empties it.
DecodeError::DecodeError(std::string path, const std::string& what)
    : std::runtime_error(path.empty() ? what : path + ": " + what)
    , path_(std::move(path))
    , reason_(what)
{
}

DecodeError DecodeError::prefixed(const std::string& outer) const
{
    // An index joins without a dot: "[2]" inside "items" gives "items[2]", and "id" inside "[2]"
    // gives "[2].id".
    std::string path;
    if (path_.empty())
        path = outer;
    else if (path_.front() == '[')
        path = outer + path_;
    else
        path = outer + "." + path_;
    return DecodeError(path, reason_);
}

QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuid(const QString& text)
{
    // Only the plain 36-character form; braces or other decorations are not a stored UUID.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid uuid = QUuid::fromString(text);
    // fromString() reports failure as the null UUID, so only the text tells a failed parse from a
    // genuine null UUID.
    if (uuid.isNull() && text != QStringLiteral("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return uuid;
}

double requireFinite(double value)
{
    if (!std::isfinite(value))
        throw EncodeError("non-finite number cannot be encoded");
    return value;
}

const char* typeName(const Json& j)
{
    switch (j.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    default:
        return "another type";
    }
}

// Only a reference is kept, so the object must outlive the reader.
Reader::Reader(const Json& object)
    : object_(object)
{
    if (!object_.is_object())
        throw DecodeError("", std::string("expected an object, found ") + typeName(object_));
}

namespace {

// The deepest nesting of brackets outside strings, stopping once it passes `limit`. Malformed
// text is left to the parser.
int nestingDepth(const QByteArray& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            // An escaped character is skipped whatever it is, so \" does not end the string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 128 the scan ends at the 129th open bracket and returns 129.
            deepest = std::max(deepest, ++depth);
            if (deepest > limit)
                break;
        } else if (c == ']' || c == '}') {
            // A stray closer can take the depth below zero, but the parser rejects the text at
            // that closer.
            --depth;
        }
    }
    return deepest;
}

} // namespace

Json parse(const QByteArray& text)
{
    if (nestingDepth(text, kMaxNestingDepth) > kMaxNestingDepth)
        throw DecodeError("", "JSON nested deeper than " + std::to_string(kMaxNestingDepth) + " levels");
    try {
        return Json::parse(text.constData(), text.constData() + text.size());
    } catch (const nlohmann::json::exception& e) {
        // Syntax errors, and numbers too large for a double (out_of_range), alike.
        throw DecodeError("", std::string("malformed JSON: ") + e.what());
    }
}

QByteArray serialize(const Json& j, bool pretty)
{
    // dump() would write NaN as null; encode() refuses it before we get here.
    const std::string text = pretty ? j.dump(2) : j.dump();
    // dump() throws nlohmann's own exception for a string that is not valid UTF-8, and it reaches
    // the caller unconverted.
    return QByteArray::fromStdString(text);
}

} // namespace voltaro::json
