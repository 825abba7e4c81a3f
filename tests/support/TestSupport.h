#pragma once
// Small helpers shared by the test programs.
#include <QString>

#include <functional>

namespace zk::test {

// Path of a fixture file kept in tests/fixtures/.
QString fixturePath(const QString &relative);

// Folder where tests leave reviewable artefacts (screenshots, PNGs); made on demand.
QString artefactsDir();

// Lets events run until the condition holds or the time is up; returns the condition.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

// Runs the events already posted to this thread, and the ones they post in turn, until a round of
// the event loop delivers nothing but its own marker (or the time is up). A queued callback, a
// zero-time timer or a deferred delete that was still to come has run by then, so a test shows that
// nothing more happened without sleeping. What another thread or a peer has yet to send is not
// covered: a test that relies on drainEvents() says why nothing can come from there.
void drainEvents(int timeoutMs = 5000);

// Points the private temporary root, the user defaults and the keychain of this process at a
// folder of its own (and an in-memory secret store), so a test process never touches the user's.
void isolatePlatform(const QString &root);

} // namespace zk::test
