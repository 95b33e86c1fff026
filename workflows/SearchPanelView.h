#pragma once

#include <cstddef>
#include <string>

namespace kestro {

// What the workspace search needs of its panel in the sidebar. The rows
// themselves are read from the WorkspaceFind workflow, so a batch of a
// thousand matches is one call here, never one per row.
class SearchPanelView {
public:
    virtual ~SearchPanelView() = default;

    // The sidebar shows the search, with the focus in the query field.
    virtual void showAndFocus() = 0;
    // The results list starts again empty.
    virtual void resultsCleared() = 0;
    // Rows [firstNew, firstNew + count) were added at the end of the results
    // list (whole files: the rows before them stay as they were).
    virtual void resultsAppended(size_t firstNew, size_t count) = 0;
    // "正在搜索…", "M 处结果，N 个文件" and what was skipped.
    virtual void setStatus(const std::string& text, bool running) = 0;
    // The message under the query field; empty hides it.
    virtual void setError(const std::string& message) = 0;
    // "全部替换" can run: a finished search with matches.
    virtual void setReplaceEnabled(bool enabled) = 0;
    // "撤销替换" can run: the last replace can still be taken back.
    virtual void setUndoReplaceEnabled(bool enabled) = 0;
    // The preview of "全部替换" opens with the workflow's preview rows, or closes.
    virtual void showReplacePreview() = 0;
    virtual void closeReplacePreview() = 0;
};

} // namespace kestro
