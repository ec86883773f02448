import { setDataSourcePolicy, type DataSourcePolicy } from "../model/element";
import { SanitizeBudget, sanitizeElementImageFields } from "./svgSanitizer";

/** Every element the board store takes in has its SVG data URLs sanitised; a board load shares one budget. */
export const svgDataSourcePolicy: DataSourcePolicy = {
  apply: (element, budget) => sanitizeElementImageFields(element, budget instanceof SanitizeBudget ? budget : undefined),
  openBudget: () => new SanitizeBudget(),
};

/** Called once at start-up, before the first board is loaded. */
export function installSvgDataSourcePolicy(): void {
  setDataSourcePolicy(svgDataSourcePolicy);
}
