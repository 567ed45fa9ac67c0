#pragma once

// The data grid under a full page: a 1,000-row × 30-column page published by the model, then the grid's
// model reset and first paint of a 1280 × 800 viewport, and one scroll repaint. Needs a QApplication.
void runGridBenchmark(int runs);
