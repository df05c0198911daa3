// CVexloApp: the application object; its start-up runs the main dialog.
#pragma once

#include "framework/framework.h"

class CVexloApp : public CWinApp {
public:
    CVexloApp();
    BOOL InitInstance() override;

protected:
    const MessageMap* GetMessageMap() const override;
};

extern CVexloApp theApp;
