import type { AnalyticsAdapter } from "./types";

// The desktop build collects no analytics.
export const analyticsAdapter: AnalyticsAdapter = {
  track() {},
};
