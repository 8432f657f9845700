#pragma once

#include <QByteArray>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <string>
#include <string_view>

namespace quernix::records {

// Builds one JSON object, appended to a UTF-8 buffer as fields are added, nested objects
// included; end() closes it. Names are ASCII given by the caller.
class JsonObject {
public:
    explicit JsonObject(std::string& out);

    JsonObject& text(std::string_view name, QStringView value);
    JsonObject& number(std::string_view name, std::uint64_t value);
    JsonObject& number(std::string_view name, std::int64_t value);
    JsonObject& strings(std::string_view name, const QStringList& values);
    JsonObject& base64(std::string_view name, const QByteArray& bytes);
    JsonObject& boolean(std::string_view name, bool value);
    // A field holding an array of `count` objects, each filled by `fill` and closed after it.
    template <typename Fill>
    JsonObject& objects(std::string_view name, std::size_t count, Fill fill) {
        this->name(name);
        out_ += '[';
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0)
                out_ += ',';
            JsonObject item(out_);
            fill(i, item);
            item.end();
        }
        out_ += ']';
        return *this;
    }
    // A field holding an object, filled through the returned builder and closed by its end().
    JsonObject object(std::string_view name);
    void end();

private:
    void name(std::string_view name);

    std::string& out_;
    bool first_ = true;
};

} // namespace quernix::records
