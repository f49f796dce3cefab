// programs/remote/RemoteModel.h -- what every remote client is told and what it may ask, in one place for
// the web interface and OSC: the JSON of the state, a parameter and a program; the reading of a client's
// request; and the tracking of what changed since the clients were last told, whatever changed it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "programs/remote/RemoteApi.h"

namespace orvikremote {

class RemoteModel {
public:
    explicit RemoteModel(Instrument& instrument);

    Instrument& instrument() const { return target; }
    int parameterIndex(std::string_view id) const;  // -1 for an unknown id

    // {"program": {...}, "programs": [...], "parameters": [...]}, the values as they stand.
    nlohmann::ordered_json state() const;
    // {"id", "name", "group", "unit", "value", "display"} with the value given.
    nlohmann::ordered_json parameter(int index, float normalized) const;
    nlohmann::ordered_json parameter(int index) const { return parameter(index, target.value(index)); }
    nlohmann::ordered_json program() const;  // {"index", "name"}
    nlohmann::ordered_json meter();          // {"type": "meter", "left", "right", "voices"}

private:
    Instrument& target;
};

// One request of a client, read from its JSON; the web interface's bodies and WebSocket messages both
// come through here, so that they refuse the same things with the same words.
struct Request {
    enum class Kind { SetParameter, SelectProgram };
    Kind kind = Kind::SetParameter;
    int index = -1;  // parameter or program
    float value = 0.0f;
};
struct RequestResult {
    bool ok = false;
    int status = 400;   // the HTTP status of a refusal: 400, or 404 for an unknown parameter
    std::string error;  // one line
    Request request;
};
// text is a whole body or message. A parameter body is {"value": v} (with id from the path); a program
// body {"index": n}; a WebSocket message names its "type" ("set" with "id" and "value", or "program" with
// "index"). Anything else, and any field beside those, is refused.
enum class RequestForm { ParameterBody, ProgramBody, SocketMessage };
RequestResult readRequest(const RemoteModel& model, RequestForm form, std::string_view text, int parameterFromPath = -1);

// The changes since the last look, for one audience (the WebSocket clients, or the OSC subscribers).
class ChangeTracker {
public:
    void reset(const Instrument& instrument);
    // Indexes of the parameters whose value differs from what was last told, and whether the program
    // (or its selection count) changed; the new values become what was told.
    bool collect(const Instrument& instrument, std::vector<int>& parameters, bool& program);

private:
    std::vector<float> told;
    int toldProgram = -1;
    unsigned toldSelections = 0;
};

}  // namespace orvikremote
