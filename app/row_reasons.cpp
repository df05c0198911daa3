// The reasons' texts in both languages, in RowOutcome's order.
#include "app/row_reasons.h"

#include <string>

// Turns the way a row ended into a sentence for the user. Two constant tables hold the sentences,
// one per language, and RowReasonText uses the outcome's number as the index into whichever table
// the caller passes, then puts the report's detail where the text has its mark. Position alone
// ties a text to its outcome, so a new outcome needs its text at the same place in both tables. A
// table that is too short still compiles and leaves the last texts empty.
const ReasonTexts g_reasonsChinese = {{
    L"已转码，写入 {1}",
    L"已转码，写入 {1}（该文件当时正被其他程序打开）",
    L"已转码，正在等待其他程序释放输出文件。新的转码结果暂存为 {1}。",
    L"输出文件被其他程序占用。新的转码结果保存在旁边：{1}"
    L"。请关闭该程序，删除旧文件后重命名新文件。",
    L"未转码：输出文件 {1} 本身在列表中，不会被覆盖。",
    L"转码期间输出文件被加入了列表，列表中的文件不会被覆盖。新的转码结果保存为 {1}。",
    L"输出文件名已被本次运行中另一行等待中的转码结果占用。本行的转码结果保存为 {1}。",
    L"无法替换输出文件：它是只读的，或没有修改权限。新的转码结果保存为 {1}。",
    L"磁盘不接受输出文件名（太长，或含有不允许的字符）。新的转码结果保存为 {1}。",
    L"有一个文件夹与输出文件同名。新的转码结果保存为 {1}。",
    L"转码期间文件夹被移动或删除。转码结果最后位于 {1}。",
    L"Windows 拒绝替换输出文件。新的转码结果保存为 {1}。",
    L"本次运行中后面一行的输出文件与本行相同（{1}），已由它取代本行的结果。",
    L"写入被其他程序打开的输出文件时中途失败，输出文件可能已损坏。完整的新转码结果保存为 {1}。",
    L"该文件夹不能新建文件（只读或没有权限），未转码。",
    L"FFmpeg 无法启动：{1}",
    L"FFmpeg 无法读取该文件或出错结束：{1}",
    L"磁盘已满，转码结果放不下。原有的输出文件保持原样。",
    L"FFmpeg 停止响应，已被结束。",
    L"转码在源文件结束前停止（{1}），结果未使用。",
    L"已停止：该行已被删除。",
    L"已停止：窗口已关闭。",
}};

// Long texts are split into adjacent literals that the compiler joins, with a comma only after the
// last piece. A comma dropped between two texts would join them and move each later text to the
// wrong outcome.
const ReasonTexts g_reasonsEnglish = {{
    L"OK: written to {1}",
    L"OK: written into {1}, which another program had open",
    L"Finished, waiting for another program to let go of the output. The new encode waits beside "
    L"it as {1}.",
    L"The output is held by another program. The new encode waits beside it as {1}: close that "
    L"program, then delete the old file and rename the new one.",
    L"Not converted: its output {1} is itself a file in the list, which is never replaced.",
    L"The output was added to the list during the encode, and a file in the list is never "
    L"replaced. The new encode is kept as {1}.",
    L"The output's name is where another row's encode waits for its own output. This encode is "
    L"kept as {1}.",
    L"The output cannot be replaced: it is read-only, or you may not change it. The new encode is "
    L"kept as {1}.",
    L"The disk does not take the output's name (too long, or a character it refuses). The new "
    L"encode is kept as {1}.",
    L"A folder has the output's name. The new encode is kept as {1}.",
    L"The folder was moved or deleted during the encode. The encode was last at {1}.",
    L"Windows refused to replace the output. The new encode is kept as {1}.",
    L"A later row of this run has the same output, {1}, and its encode took this one's place.",
    L"Writing into the output another program held failed part-way: the output may be damaged. "
    L"The whole new encode is kept as {1}.",
    L"The folder takes no new file (read-only, or no permission): nothing was converted.",
    L"FFmpeg did not start: {1}",
    L"FFmpeg could not read the file or ended with an error: {1}",
    L"The disk is full: the encode did not fit on it. An earlier output was left as it was.",
    L"FFmpeg stopped answering and was ended.",
    L"The encode ended short of the source's length ({1}): it was not used.",
    L"Stopped: the row was deleted.",
    L"Stopped: the window was closed.",
}};

CString RowReasonText(const ReasonTexts& texts, const RowReport& report) {
    // The outcome serves as the index as it is, so its value must lie from 0 to kRowOutcomeCount -
    // 1.
    const std::wstring& pattern = texts.text[static_cast<int>(report.outcome)].str();
    std::wstring out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // Near the end of the pattern compare takes just the characters that are left, so a lone
        // "{" there is unequal and is copied as text.
        if (pattern.compare(i, 3, L"{1}") == 0) {
            out += report.detail.str();
            // Two here and one from the loop step over the three characters of the mark.
            i += 2;
            continue;
        }
        out += pattern[i];
    }
    return CString(std::move(out));
}
