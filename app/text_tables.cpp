// The Chinese and English text tables.
#include "app/text_tables.h"

const UiTextTable g_textChinese = {{
    L"Vexlo",
    L"文件名",
    L"大小",
    L"时间",
    L"源码率",
    L"进度",
    L"禁用",
    L"未转码",
    L"已转码",
    L"分辨率:",
    L"码率(kb/s):",
    L"旋转:",
    L"转码",
    L"删除",
    L"上移",
    L"下移",
}};

const UiTextTable g_textEnglish = {{
    L"Transcode",
    L"File Name",
    L"Size",
    L"Duration",
    L"Bitrate",
    L"Progress",
    L"Disable",
    L"Ready",
    L"OK",
    L"Video Size:",
    L"Bitrate(kb/s):",
    L"Rotate:",
    L"Transcode",
    L"Del",
    L"Up",
    L"Down",
}};

bool IsChineseDisplayLanguage(LANGID language) {
    switch (language) {
        case 0x0C04:  // Chinese (Hong Kong SAR)
        case 0x1404:  // Chinese (Macao SAR)
        case 0x0804:  // Chinese (PRC)
        case 0x1004:  // Chinese (Singapore)
        case 0x0404:  // Chinese (Taiwan)
            return true;
        default:
            return false;
    }
}
