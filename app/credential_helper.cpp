#include "app/credential_helper.hpp"

namespace tw {

// The vault answer arrives with the credentials work; until then git gets no
// answer and falls back to its other helpers.
int credential_helper_get(std::string_view) { return 0; }

}  // namespace tw
