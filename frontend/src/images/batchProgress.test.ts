import { describe, expect, it } from "vitest";
import { batchSummary, startBatch, type BatchSummary, type BatchToasts } from "./batchProgress";

const tooBig = { title: "File Too Large", message: "Maximum file size is 50.0 MB. Your file is 51.0 MB.", summary: "over the 50.0 MB size limit" };
const badType = { title: "Invalid File Type", message: "Invalid file type", summary: "not a supported image type" };

describe("batchSummary", () => {
  it.each([
    ["all succeeded", [3, 3, 0, []], { type: "success", title: "Import Complete", message: "3 images imported successfully." }],
    ["one succeeded", [1, 1, 0, []], { type: "success", title: "Import Complete", message: "1 image imported successfully." }],
    ["partial, with the size reason", [3, 2, 1, [tooBig]], { type: "warning", title: "Import Complete", message: "2 of 3 images imported successfully. 1 failed: over the 50.0 MB size limit." }],
    ["a single failure shows its own reason", [1, 0, 1, [tooBig]], { type: "error", title: "File Too Large", message: tooBig.message }],
    ["failures with fewer reasons than failures", [3, 0, 3, [tooBig, badType]], { type: "error", title: "Upload Failed", message: "Failed to upload 3 images: over the 50.0 MB size limit; not a supported image type (2 of 3)." }],
    ["failures with repeated reasons", [2, 0, 2, [badType, badType]], { type: "error", title: "Upload Failed", message: "Failed to upload 2 images: not a supported image type." }],
    ["failures without reasons", [2, 0, 2, []], { type: "error", title: "Upload Failed", message: "Failed to upload 2 images. Please try again." }],
  ] as const)("%s", (_name, [total, ok, failed, reasons], expected) => {
    expect(batchSummary(total, ok, failed, reasons)).toEqual(expected);
  });

  it("adds the skip notes in order after the message", () => {
    expect(batchSummary(1, 1, 0, [], { rejectedCount: 2, rejectedExtensions: [".pdf", "unknown", ".pdf"], remoteCount: 1, fileLinkCount: 3 })?.message).toBe(
      "1 image imported successfully. 2 skipped (.pdf, unknown). 1 skipped (dragged from a browser). 3 skipped (dropped as a link, not a file).",
    );
  });

  it("says nothing for an empty batch, and warns when it only skipped", () => {
    expect(batchSummary(0, 0, 0, [])).toBeNull();
    expect(batchSummary(0, 0, 0, [], { rejectedCount: 1, rejectedExtensions: [".pdf"] })).toEqual({ type: "warning", title: "Nothing Imported", message: "1 skipped (.pdf)." });
  });
});

function recorder() {
  const log: Array<[string, ...unknown[]]> = [];
  const toasts: BatchToasts = {
    loading: (id, title, label, percent) => log.push(["loading", id, title, label, percent]),
    summary: (id, summary: BatchSummary, duration) => log.push(["summary", id, summary.title, duration]),
    dismiss: (id) => log.push(["dismiss", id]),
  };
  return { log, toasts };
}

describe("startBatch", () => {
  it("shows progress for two or more images and replaces it with the summary once", () => {
    const { log, toasts } = recorder();
    const batch = startBatch(3, toasts);
    batch.succeeded();
    batch.failed();
    batch.noteFailureReason(tooBig);
    batch.succeeded();
    batch.finish();
    batch.finish();
    const id = log[0][1];
    expect(id).toMatch(/^batch-import-\d+$/);
    expect(log.slice(0, 4).map((entry) => entry.slice(3))).toEqual([["0 of 3 images", 0], ["1 of 3 images", 33], ["2 of 3 images", 67], ["3 of 3 images", 100]]);
    expect(log[4]).toEqual(["summary", id, "Import Complete", 5000]);
  });

  it("shows no progress for one image, and dismiss ends a batch without a summary", () => {
    const single = recorder();
    startBatch(1, single.toasts).finish();
    expect(single.log.map((e) => e[0])).toEqual(["summary"]);
    const paste = recorder();
    const batch = startBatch(2, paste.toasts);
    batch.succeeded();
    batch.dismiss();
    batch.finish();
    expect(paste.log.map((e) => e[0])).toEqual(["loading", "loading", "dismiss"]);
  });

  it.each([-1, Number.NaN, Number.POSITIVE_INFINITY])("refuses a total of %s", (total) => {
    expect(() => startBatch(total, null)).toThrow(`batch total must be a non-negative number, got ${total}`);
  });
});
