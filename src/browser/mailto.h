#pragma once
// What of a mailto: link reaches the mail client.
#include <string>

#include "support/url.h"

namespace tessary::browser {

// The URL as handed to the user's default handler: a mailto: URL loses every "attach" and
// "attachment" field of its query (names compared after percent-decoding, in any letter case,
// surrounding spaces ignored), since some mail clients attach the local file such a field names
// and a page must not pick files off the user's disk; the other fields, their order and the
// fragment stay. Every other URL is its serialisation unchanged.
std::string without_mail_attachments(const url::Url& url);

}  // namespace tessary::browser
