#pragma once
// Spell checking in the pages' text fields, on from the start, in the user's languages that the
// system's spelling dictionaries offer.
#include <webkit2/webkit2.h>

namespace tessary::gtk {

void configure_spell_checking(WebKitWebContext* context);

}  // namespace tessary::gtk
