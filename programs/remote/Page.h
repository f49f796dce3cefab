// programs/remote/Page.h -- the web page (page.html beside this file), compiled into the program at build
// time, so that the box serves it offline and from nothing but itself.
#pragma once

#include <string_view>

namespace orvikremote {

std::string_view pageHtml();

}  // namespace orvikremote
