/*
 * Turns the instrument into JSON for remote clients, checks the JSON they send back, and works out
 * what has changed since they were last told. RemoteModel reads the instrument afresh on each call
 * and caches nothing. readRequest only validates: it hands back a Request for the caller to apply,
 * so a refused message leaves the instrument untouched. ChangeTracker keeps its own copy of the
 * last reported values and finds changes by comparing, whoever made them.
 */
#include "programs/remote/RemoteModel.h"

#include <cmath>

namespace orvikremote {
namespace {

// Room for the longest display text the instrument formats (a float with its decimals, a choice's text).
constexpr size_t kDisplayCapacity = 64;

using json = nlohmann::ordered_json;

}  // namespace

RemoteModel::RemoteModel(Instrument& instrument) : target(instrument) {}

// A linear scan with an exact, case-sensitive match; if two parameters shared an id, the first
// would win.
int RemoteModel::parameterIndex(std::string_view id) const {
    for (int i = 0; i < target.parameterCount(); ++i) {
        if (id == target.parameterId(i)) return i;
    }
    return -1;
}

// The display text is formatted for the value passed in, not the one the instrument holds, so a
// reply can show a requested value before the audio thread has taken it.
json RemoteModel::parameter(int index, float normalized) const {
    char display[kDisplayCapacity];
    target.display(index, normalized, display, sizeof display);
    return json{{"id", target.parameterId(index)}, {"name", target.parameterName(index)},
                {"group", target.parameterGroup(index)}, {"unit", target.parameterUnit(index)},
                {"value", normalized}, {"display", display}};
}

json RemoteModel::program() const {
    const int index = target.program();
    // An index outside the list is still reported as it is, but with an empty name, so programName
    // is never asked for a program that does not exist.
    const bool known = index >= 0 && index < target.programCount();
    return json{{"index", index}, {"name", known ? target.programName(index) : ""}};
}

json RemoteModel::state() const {
    json programs = json::array();
    for (int i = 0; i < target.programCount(); ++i) programs.push_back(target.programName(i));
    json parameters = json::array();
    for (int i = 0; i < target.parameterCount(); ++i) parameters.push_back(parameter(i));
    return json{{"program", program()}, {"programs", std::move(programs)}, {"parameters", std::move(parameters)}};
}

json RemoteModel::meter() {
    float left = 0.0f, right = 0.0f;
    int voices = 0;
    target.meter(left, right, voices);
    return json{{"type", "meter"}, {"left", left}, {"right", right}, {"voices", voices}};
}

RequestResult readRequest(const RemoteModel& model, RequestForm form, std::string_view text, int parameterFromPath) {
    RequestResult result;
    auto refuse = [&](std::string why, int status = 400) {
        result.ok = false;
        result.status = status;
        result.error = std::move(why);
        return result;
    };
    // The parser checks the UTF-8 of every string and refuses a document with anything after it; it never
    // throws from here (allow_exceptions false), a broken document is a discarded value.
    const json document = json::parse(text.begin(), text.end(), nullptr, false);
    // An empty body ends up here too, since no text at all is not a JSON document.
    if (document.is_discarded()) return refuse("the body is not JSON (or not UTF-8)");
    if (!document.is_object()) return refuse("the body must be a JSON object");

    std::vector<std::string> allowed;
    switch (form) {
        case RequestForm::ParameterBody: allowed = {"value"}; break;
        case RequestForm::ProgramBody: allowed = {"index"}; break;
        case RequestForm::SocketMessage: {
            const auto type = document.find("type");
            if (type == document.end() || !type->is_string()) return refuse("a message needs a \"type\"");
            if (*type == "set") {
                allowed = {"type", "id", "value"};
            } else if (*type == "program") {
                allowed = {"type", "index"};
            } else {
                return refuse("unknown message type (\"set\" or \"program\")");
            }
            break;
        }
    }
    // Runs before the values are looked at, so one stray field refuses an otherwise good request:
    // a parameter body with an "id" fails, because its id comes from the path.
    for (const auto& [key, ignored] : document.items()) {
        bool known = false;
        for (const std::string& name : allowed) known = known || key == name;
        if (!known) return refuse("unknown field \"" + key + "\"");
    }
    // The form is tested first because "type" is known to exist only for a socket message;
    // indexing a const document with a missing key is undefined.
    const bool isProgram = form == RequestForm::ProgramBody ||
                           (form == RequestForm::SocketMessage && document["type"] == "program");
    if (isProgram) {
        const auto index = document.find("index");
        // A number written 3.0 parses as floating point and is refused, even though it is whole.
        if (index == document.end() || !index->is_number_integer()) return refuse("\"index\" must be an integer");
        const auto n = index->get<int64_t>();
        // Compared in 64 bits before narrowing to int: 4294967296 would otherwise wrap to program
        // 0.
        if (n < 0 || n >= model.instrument().programCount()) {
            return refuse("program index out of range (0 to " + std::to_string(model.instrument().programCount() - 1) + ")");
        }
        result.request = {Request::Kind::SelectProgram, int(n), 0.0f};
        result.ok = true;
        return result;
    }
    // For a parameter body this index is taken as given, so the caller must have looked it up
    // already.
    int index = parameterFromPath;
    if (form == RequestForm::SocketMessage) {
        const auto id = document.find("id");
        if (id == document.end() || !id->is_string()) return refuse("\"id\" must be a parameter id");
        index = model.parameterIndex(id->get<std::string>());
        if (index < 0) return refuse("unknown parameter id", 404);
    }
    const auto value = document.find("value");
    if (value == document.end() || !value->is_number()) return refuse("\"value\" must be a number from 0 to 1");
    const double v = value->get<double>();
    // Both ends are allowed. The test is on the double, so 1.00000001 is refused although it would
    // round to 1.0 as a float.
    if (!std::isfinite(v) || v < 0.0 || v > 1.0) return refuse("\"value\" must be a number from 0 to 1");
    result.request = {Request::Kind::SetParameter, index, float(v)};
    result.ok = true;
    return result;
}

void ChangeTracker::reset(const Instrument& instrument) {
    told.assign(size_t(instrument.parameterCount()), 0.0f);
    for (int i = 0; i < instrument.parameterCount(); ++i) told[size_t(i)] = instrument.value(i);
    toldProgram = instrument.program();
    toldSelections = instrument.programSelections();
}

bool ChangeTracker::collect(const Instrument& instrument, std::vector<int>& parameters, bool& program) {
    parameters.clear();
    // A size mismatch, as on a first look without reset, takes the present state as told, so that
    // call reports no changes.
    if (told.size() != size_t(instrument.parameterCount())) reset(instrument);
    for (int i = 0; i < instrument.parameterCount(); ++i) {
        const float now = instrument.value(i);
        // Only the two looks are compared: a value that goes from 0.2 to 0.7 and back in between
        // is not reported.
        if (now != told[size_t(i)]) {
            told[size_t(i)] = now;
            parameters.push_back(i);
        }
    }
    const int nowProgram = instrument.program();
    const unsigned nowSelections = instrument.programSelections();
    // The count catches a program being selected again: index 3 stays 3, but a count going from 7
    // to 8 still reports a change.
    program = nowProgram != toldProgram || nowSelections != toldSelections;
    toldProgram = nowProgram;
    toldSelections = nowSelections;
    return program || !parameters.empty();
}

}  // namespace orvikremote
