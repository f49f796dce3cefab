// The page in Debian's chromium, headless, through puppeteer-core: two pages open the box's address; on the
// first a program is picked and the Volume control dragged with the mouse; the second must show the new
// value. Prints one JSON line for remote_test.py. Usage: node page_test.cjs URL SCRATCH_DIR [SCREENSHOT]
// Exit status 77 (skipped) where puppeteer-core is not installed.
"use strict";
let puppeteer;
try {
  puppeteer = require("puppeteer-core");
} catch (e) {
  console.log("skipped: puppeteer-core is not installed (bash tools/setup-debian.sh installs it)");
  process.exit(77);
}

const [url, scratch, screenshot] = process.argv.slice(2);

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    userDataDir: scratch + "/chromium-profile",
    args: ["--no-sandbox", "--disable-gpu", "--no-first-run"],
  });
  try {
    // A phone's screen for the first page, a laptop's for the second.
    const phone = await browser.newPage();
    await phone.setViewport({ width: 390, height: 844, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
    const laptop = await browser.newPage();
    await laptop.setViewport({ width: 1280, height: 800 });
    for (const page of [phone, laptop]) {
      await page.goto(url, { waitUntil: "load" });
      await page.waitForFunction(() => document.querySelectorAll("#program option").length === 77 &&
                                       document.querySelectorAll("input[type=range]").length === 66 &&
                                       document.getElementById("status").className === "live", { polling: 50, timeout: 10000 });
    }
    if (screenshot) {
      await laptop.bringToFront();
      await new Promise((r) => setTimeout(r, 300));
      await laptop.screenshot({ path: screenshot });
      await phone.screenshot({ path: screenshot.replace(/\.png$/, "-phone.png") });
    }
    await laptop.select("#program", "5");
    await laptop.waitForFunction(() => document.getElementById("program").value === "5", { polling: 50, timeout: 2000 });
    // Wait until the program's own values are in, so that the drag is the last word on Volume.
    await new Promise((r) => setTimeout(r, 300));
    const slider = await laptop.$("#p-vol");
    await slider.scrollIntoView();
    const box = await slider.boundingBox();
    const y = box.y + box.height / 2;
    await laptop.mouse.move(box.x + 2, y);
    await laptop.mouse.down();
    for (let i = 1; i <= 10; ++i) await laptop.mouse.move(box.x + 2 + (box.width * 0.9 - 2) * i / 10, y, { steps: 2 });
    await laptop.mouse.up();
    const dragged = await laptop.$eval("#p-vol", (e) => Number(e.value));
    // The phone hears of it from the server, not from the other page.
    await phone.waitForFunction((v) => Math.abs(Number(document.getElementById("p-vol").value) - v) < 1e-3 &&
                                       document.getElementById("program").value === "5", { polling: 50, timeout: 2000 }, dragged);
    const secondPageValue = await phone.$eval("#p-vol", (e) => Number(e.value));
    const shown = await phone.$eval("#p-vol", (e) => e.parentElement.querySelector("output").textContent);
    console.log(JSON.stringify({ dragged, secondPageValue, shown }));
  } finally {
    await browser.close();
  }
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
