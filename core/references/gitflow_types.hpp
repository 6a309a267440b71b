// The branch and prefix names of the branching model kept in git
// configuration: the result of reading it and the argument of initialising it.
#pragma once

#include <string>

#include "core/base/json.hpp"

namespace tw {

struct GitFlowConfig {
    bool initialized = false;
    std::string master_branch;
    std::string develop_branch;
    std::string feature_prefix;
    std::string release_prefix;
    std::string hotfix_prefix;
    std::string version_tag_prefix;
};

inline void write_json(std::string& out, const GitFlowConfig& v) {
    JsonObject o(out);
    o.field("initialized", v.initialized)
        .field("masterBranch", v.master_branch)
        .field("developBranch", v.develop_branch)
        .field("featurePrefix", v.feature_prefix)
        .field("releasePrefix", v.release_prefix)
        .field("hotfixPrefix", v.hotfix_prefix)
        .field("versionTagPrefix", v.version_tag_prefix);
}

}  // namespace tw
