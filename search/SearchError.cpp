/*
 * Builds the errors a search or replace throws, each putting its detail into a Chinese sentence
 * meant for the user.
 */
#include "search/SearchError.h"

namespace kestro {

SearchError SearchError::invalidPattern(const std::string& message, size_t offset) {
    return SearchError(Kind::invalidPattern, "正则表达式无效：" + message + "（位置 " + std::to_string(offset) + "）");
}

SearchError SearchError::invalidReplacement(const std::string& message) {
    return SearchError(Kind::invalidReplacement, "替换文本无效：" + message);
}

} // namespace kestro
