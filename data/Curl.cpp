/*
 * Hands out libcurl handles after a single process-wide setup, whose result is remembered.
 */
#include "Curl.h"

CURL *novaTransferenciaCurl()
{
    static const bool iniciado = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return iniciado ? curl_easy_init() : nullptr;
}
