#include "platform/json_text.h"

#include <vector>

namespace JsonText {
namespace {

using Json = nlohmann::json;

// Builds the value from the parser's events on a stack of the containers
// open, and stops the parse at the first one past the cap.
class Builder final : public nlohmann::json_sax<Json> {
public:
    explicit Builder(size_t maxDepth) : maxDepth_(maxDepth) {}

    bool tooDeep() const { return tooDeep_; }
    Json& root() { return root_; }

    bool null() override { return put(Json(nullptr)) != nullptr; }
    bool boolean(bool v) override { return put(Json(v)) != nullptr; }
    bool number_integer(number_integer_t v) override { return put(Json(v)) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)) != nullptr; }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)) != nullptr; }
    bool string(string_t& v) override { return put(Json(std::move(v))) != nullptr; }
    bool binary(binary_t& v) override { return put(Json::binary(std::move(v))) != nullptr; }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& k) override {
        key_ = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // Puts a value where the parse stands: the document itself, the next
    // element of the open array, or the open object's entry under the last key.
    Json* put(Json value) {
        if (open_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            container.push_back(std::move(value));
            return &container.back();
        }
        Json& slot = container[key_];
        slot = std::move(value);
        return &slot;
    }

    // A container's element is reached only through the containers above it,
    // which grow only once it is closed, so the pointers held stay valid.
    bool open(Json container) {
        if (open_.size() >= maxDepth_) {
            tooDeep_ = true;
            return false;
        }
        open_.push_back(put(std::move(container)));
        return true;
    }

    bool close() {
        open_.pop_back();
        return true;
    }

    const size_t maxDepth_;
    Json root_;
    std::vector<Json*> open_;
    std::string key_;
    bool tooDeep_ = false;
};

}  // namespace

Reading read(std::string_view text, Comments comments, size_t maxDepth) {
    Builder builder(maxDepth);
    const bool parsed = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/comments == Comments::allowed);
    Reading reading;
    reading.tooDeep = builder.tooDeep();
    if (parsed && !reading.tooDeep) reading.value = std::move(builder.root());
    return reading;
}

std::optional<nlohmann::json> readObject(std::string_view text, Comments comments) {
    Reading reading = read(text, comments);
    if (!reading.value || !reading.value->is_object()) return std::nullopt;
    return std::move(reading.value);
}

}  // namespace JsonText
