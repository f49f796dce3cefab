// instrument/ParameterGroups.h -- which parameters belong together, for every view of them: the hosts'
// parameter lists (LV2 port groups, CLAP parameter modules), the editor and the web page. Each parameter is in
// exactly one group; a group's path names it the way a host nests it ("Sections/Violin"), its last part is the
// name to show and its symbol is the LV2 group's symbol. Groups, like parameters, are only ever appended.
#pragma once

#include <span>
#include <string_view>

struct ParameterGroup {
    const char* symbol;   // lower case, unique
    const char* path;     // "Sections/Violin", "Effects/Reverb", "Ensemble"
    const char* members;  // the parameter ids, separated by spaces, in table order
};

std::span<const ParameterGroup> parameterGroups();

// The index in parameterGroups() of the group holding the parameter with this id; -1 for an unknown id.
int parameterGroupOf(std::string_view id);

// The name to show: the path's last part.
std::string_view groupDisplayName(const ParameterGroup& group);
