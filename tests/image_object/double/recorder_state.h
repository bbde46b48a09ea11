// Inside the double: the record, the script and the handles it gave out.
#pragma once

#include "recorder.h"

#include <map>
#include <memory>

namespace recorder {

struct Handle {
    std::string name;
};

struct State {
    std::vector<Call> calls;
    Script script;
    std::map<const void*, std::unique_ptr<Handle>> sources;
    std::map<const void*, std::unique_ptr<Handle>> dests;
    uint32_t last_error = 0;
    int last_system_error = 0; // what the double says lies behind last_error
    std::string last_message;
    int kit_inits = 0;
    int decoder_sessions = 0;
};

State& GetState();
void Record(std::string name, std::vector<Value> args);

} // namespace recorder
