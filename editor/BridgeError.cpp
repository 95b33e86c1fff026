/*
 * Turns a BridgeError into Chinese text; only an invalid payload adds its detail.
 */
#include "editor/BridgeError.h"

namespace kestro {

std::string BridgeError::description() const {
    switch (kind) {
    case Kind::InvalidPayload: return "编辑器返回了无效的导出数据：" + detail;
    case Kind::Timeout: return "编辑器未响应导出请求，请重试或重新打开文件";
    }
    return {};
}

} // namespace kestro
