#pragma once
// The standard method codec: null, bool, int64, double, string, bytes, list
// and map (text keys). Values are ordered_json: integers are int64, reals
// double, bytes are the binary type, maps keep their key order.
#include <QByteArray>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace embedder {

using Value = nlohmann::ordered_json;

class CodecError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Binary form of a value; throws CodecError for what the codec cannot carry
// (unsigned integers beyond int64, discarded values).
QByteArray encodeValue(const Value& v);
// Throws CodecError on truncated or malformed input.
Value decodeValue(const QByteArray& bytes);

// Envelopes of method calls and replies.
struct MethodCall {
    std::string method;
    Value arguments;  // null when absent
};
QByteArray encodeMethodCall(const MethodCall& call);
MethodCall decodeMethodCall(const QByteArray& bytes);

QByteArray encodeSuccessEnvelope(const Value& result);
QByteArray encodeErrorEnvelope(const std::string& code, const std::optional<std::string>& message,
                               const Value& details);
// Returns the result of a success envelope; throws PlatformException for an
// error envelope and CodecError for a malformed one.
Value decodeEnvelope(const QByteArray& bytes);

}  // namespace embedder
