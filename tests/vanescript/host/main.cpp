/*
 * Runs every registered test under one QCoreApplication, after ignoring broken pipes and creating
 * the communicator window.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "kestrix/process.h"
#include "support/threadcommunicator.h"

int main(int argc, char** argv) {
    Kestrix::IgnoreBrokenPipeSignal();
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    Corvane::ThreadCommunicator::CreateWindow();
    return RUN_ALL_TESTS();
}
