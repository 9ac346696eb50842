#pragma once
// The IDE's compiled-in resources (":/images/...") live in a static library;
// every window of the IDE calls this before it uses them.
void initIdeResources();
