#pragma once

#include "install/installmanager.h"

#include <QList>
#include <QObject>

// An installer's results as they arrive, split into the ones that succeeded
// and the ones that failed, for tests that wait on either.
struct InstallSpy
{
    explicit InstallSpy(InstallManager *installer)
    {
        QObject::connect(installer, &InstallManager::installFinished, &context, [this](const InstallResult &result) {
            (result.succeeded() ? completed : failed).append(result);
        });
    }

    QObject context;
    QList<InstallResult> completed;
    QList<InstallResult> failed;
};
