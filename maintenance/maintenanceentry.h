#pragma once
// The entry of repository maintenance: runs the maintenance notebook on one
// repository's catalogue on the calling thread (which must run windows) and
// returns 0 once the notebook has closed.
class ARepository;
class IWindow;

int mainRepositoryMGMT(ARepository *repository, IWindow *caller);
