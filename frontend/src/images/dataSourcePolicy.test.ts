import { afterEach, describe, expect, it } from "vitest";
import { applyDataSourcePolicy, setDataSourcePolicy } from "../model/element";
import { installSvgDataSourcePolicy, svgDataSourcePolicy } from "./dataSourcePolicy";
import { PLACEHOLDER_PNG_DATA_URL } from "./svgSanitizer";

afterEach(() => setDataSourcePolicy(null));

describe("the SVG data source policy", () => {
  it("sanitises SVG data URLs of every element the store takes in", () => {
    installSvgDataSourcePolicy();
    const hostile = `data:image/svg+xml,${encodeURIComponent('<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><rect/></svg>')}`;
    const out = applyDataSourcePolicy({ id: "a", type: "image", src: hostile });
    expect(out.src.startsWith("data:image/svg+xml;base64,")).toBe(true);
    expect(atob(out.src.split(",")[1])).not.toMatch(/script/);
  });

  it("spends one budget across a board load", () => {
    const budget = svgDataSourcePolicy.openBudget();
    const big = `data:image/svg+xml;base64,${btoa(`<svg xmlns="http://www.w3.org/2000/svg"><desc>${"a".repeat(190_000)}</desc></svg>`)}`;
    const results = Array.from({ length: 10 }, (_, i) => svgDataSourcePolicy.apply({ id: String(i), src: big }, budget).src);
    expect(results.filter((src) => src === PLACEHOLDER_PNG_DATA_URL).length).toBeGreaterThan(0);
    expect(results[0]).not.toBe(PLACEHOLDER_PNG_DATA_URL);
  });
});
