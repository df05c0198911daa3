// The reasons' texts in both languages, and the store of each row's ending.
#include "app/row_reasons.h"

#include <string>

const ReasonTexts g_reasonsChinese = {{
    L"已转码，写入 {1}",
    L"FFmpeg 无法读取此文件：{1}",
    L"FFmpeg 出错结束：{1}",
    L"磁盘已满，转码结果放不下。原有的输出文件保持原样。",
    L"输出文件被其他程序占用。新的转码结果保存在旁边：{1}"
    L"。关闭该程序后，删除旧文件并重命名新文件。",
    L"未转码：输出文件 {1} 本身在列表中，不会被覆盖。",
    L"FFmpeg 停止响应，已被结束。",
    L"转码在源文件结束前停止（{1} / {2}），结果不完整，未使用。",
    L"无法替换输出文件（{1}）。新的转码结果保存为 {2}。",
    L"已停止：该行被删除或窗口被关闭。",
}};

const ReasonTexts g_reasonsEnglish = {{
    L"OK: written to {1}",
    L"FFmpeg could not read this file: {1}",
    L"FFmpeg ended with an error: {1}",
    L"The disk is full: the encode did not fit on it. An earlier output was left as it was.",
    L"The output is held by another program. The new encode waits beside it as {1}: close that "
    L"program, then delete the old file and rename the new one.",
    L"Not converted: its output {1} is itself a file in the list, which is never replaced.",
    L"FFmpeg stopped answering and was ended.",
    L"The encode ended short of the source ({1} of {2}): it was not used.",
    L"The output could not be replaced ({1}). The new encode is kept as {2}.",
    L"Stopped: the row was deleted or the window closed.",
}};

CString RowReasonText(const ReasonTexts& texts, const RowEnding& ending) {
    const std::wstring& pattern = texts.text[static_cast<int>(ending.reason)].str();
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'{' && i + 2 < pattern.size() && pattern[i + 2] == L'}' &&
            (pattern[i + 1] == L'1' || pattern[i + 1] == L'2')) {
            out += (pattern[i + 1] == L'1' ? ending.first : ending.second).str();
            i += 2;
            continue;
        }
        out += pattern[i];
    }
    return CString(std::move(out));
}

void RowEndings::Set(UINT row, const RowEnding& ending) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_endings[row] = ending;
}

bool RowEndings::Find(UINT row, RowEnding& ending) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_endings.find(row);
    if (it == m_endings.end()) return false;
    ending = it->second;
    return true;
}

void RowEndings::Clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_endings.clear();
}
