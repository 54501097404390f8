#pragma once

#include <curl/curl.h>

// A new transfer handle, libcurl being set up once for the process; nullptr when it cannot be.
// The caller frees it with curl_easy_cleanup.
CURL *novaTransferenciaCurl();
