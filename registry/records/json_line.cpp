/*
 * Writes a JSON object straight into the caller's string, which must outlive the builder. Each
 * field method first calls name(), which places the comma and the quoted name, then appends the
 * value. No destructor closes the object, so end() has to be called once, after the last field.
 */
#include "registry/records/json_line.h"

#include "registry/records/record_text.h"

namespace quernix::records {

JsonObject::JsonObject(std::string& out) : out_(out) {
    out_ += '{';
}

void JsonObject::name(std::string_view name) {
    if (!first_)
        out_ += ',';
    first_ = false;
    // The name is not escaped, so it must hold no quote, backslash or control character.
    out_ += '"';
    out_ += name;
    out_ += "\":";
}

JsonObject& JsonObject::text(std::string_view name, QStringView value) {
    this->name(name);
    appendJsonString(out_, value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::uint64_t value) {
    this->name(name);
    out_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::number(std::string_view name, std::int64_t value) {
    this->name(name);
    out_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::strings(std::string_view name, const QStringList& values) {
    this->name(name);
    out_ += '[';
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out_ += ',';
        appendJsonString(out_, values[i]);
    }
    out_ += ']';
    return *this;
}

JsonObject& JsonObject::base64(std::string_view name, const QByteArray& bytes) {
    this->name(name);
    out_ += '"';
    appendBase64(out_, bytes);
    out_ += '"';
    return *this;
}

JsonObject& JsonObject::boolean(std::string_view name, bool value) {
    this->name(name);
    out_ += value ? "true" : "false";
    return *this;
}

// The child writes to the same buffer, so it must be ended before this object gets another field.
JsonObject JsonObject::object(std::string_view name) {
    this->name(name);
    return JsonObject(out_);
}

void JsonObject::end() {
    out_ += '}';
}

} // namespace quernix::records
