/*
 * Gives the marks empty bodies and the report no text.
 */
#include "programs/jack/OwnCode.h"

namespace orvikjack {

OwnCode::OwnCode() = default;
OwnCode::~OwnCode() = default;
std::string ownCodeReport() { return {}; }

}  // namespace orvikjack
