// A trend graph: the recorded history of "tndTagname" over the last
// "tndDateLength" (a number followed by minutes, hours, days or months),
// read again every few seconds. With "DIndex" 0 each recorded row gives its
// mean (zeros left out when "IgnoreZeros" is set); with a higher index the
// row's value at that index. The legend gives "Xlabel1" (the newest value)
// and the mean of the points shown, or says that there are no rows, or that
// the trend store cannot be reached. Where nothing was recorded for longer
// than a few recording periods (the usual step between rows), the line
// breaks. While the page is edited (beingEdited), the graph reads nothing.
class TrendGraph {
  constructor(element, json, beingEdited = false) {
    const props = new Properties(json);
    this.tag = props.text('tndTagname');
    this.index = props.number('DIndex', 0);
    this.length = TrendGraph.parseLength(props.text('tndDateLength', '30minutes'));
    this.label = props.text('Xlabel1', 'value');
    this.points = [];
    this.storeOpen = true;
    this.bridge = null;
    this.frame = new GraphFrame(element, props);
    if (props.flag('enableTndXRangeBtn')) {
      this.frame.addButton('Time +', () => this.setLength(this.length * 2));
      this.frame.addButton('Time \u2212', () => this.setLength(this.length / 2));
    }
    this.draw(Date.now());
    if (beingEdited)
      return;

    Platform.ready(bridge => {
      this.bridge = bridge;
      this.read();
      setInterval(() => this.read(), TrendGraph.refreshMs);
    });
  }

  // Milliseconds of a time span text such as "30minutes" or "2hours".
  static parseLength(text) {
    const match = /^\s*(\d+(?:\.\d+)?)\s*(minutes|hours|days|months)\s*$/.exec(text);
    const unit = { minutes: 60e3, hours: 3600e3, days: 86400e3, months: 30 * 86400e3 };
    return match && Number(match[1]) > 0 ? Number(match[1]) * unit[match[2]] : 30 * 60e3;
  }

  // A time text "yyyy/MM/dd hh:mm:ss" in local time.
  static parseTime(text) {
    const m = /^(\d{4})\/(\d{2})\/(\d{2}) (\d{2}):(\d{2}):(\d{2})$/.exec(text);
    return m ? new Date(+m[1], m[2] - 1, +m[3], +m[4], +m[5], +m[6]).getTime() : NaN;
  }

  // The longest step that the line still joins: a few times the usual step
  // between rows (their median), at least two seconds; none below two steps.
  static gapOf(points) {
    const steps = [];
    for (let i = 1; i < points.length; ++i)
      steps.push(points[i].x - points[i - 1].x);
    if (steps.length < 2)
      return undefined;
    steps.sort((a, b) => a - b);
    return Math.max(TrendGraph.gapSteps * steps[Math.floor(steps.length / 2)], 2000);
  }

  setLength(length) {
    this.length = Math.max(length, 60e3);
    this.read();
  }

  read() {
    if (!this.bridge || this.tag === '')
      return;
    const end = new Date();
    const begin = new Date(end.getTime() - this.length);
    const show = rows => {
      this.points = Object.keys(rows || {})
        .map(key => ({ x: TrendGraph.parseTime(key), y: Number(rows[key]) }))
        .filter(p => Number.isFinite(p.x))
        .sort((a, b) => a.x - b.x);
      // No rows: from a store that answers, or from none at all?
      if (this.points.length === 0 && typeof this.bridge.isTrendStoreOpen === 'function') {
        this.bridge.isTrendStoreOpen(open => {
          this.storeOpen = open !== false;
          this.draw(end.getTime());
        });
        return;
      }
      this.storeOpen = true;
      this.draw(end.getTime());
    };
    if (this.index > 0)
      this.bridge.getRawTrendValues(this.tag, begin.toISOString(), end.toISOString(), this.index, show);
    else
      this.bridge.getTrendValues(this.tag, begin.toISOString(), end.toISOString(), this.frame.ignoreZeros, show);
  }

  get drawn() {
    return this.frame.drawn;
  }

  draw(now) {
    const pad = n => String(n).padStart(2, '0');
    const long = this.length > 86400e3;
    this.frame.draw({
      points: this.points,
      xMin: now - this.length,
      xMax: now,
      width: this.points.length > 1 ? (this.points[this.points.length - 1].x - this.points[0].x) / this.points.length : 1000,
      gap: TrendGraph.gapOf(this.points),
      xLabel: x => {
        const t = new Date(x);
        return long ? `${pad(t.getMonth() + 1)}/${pad(t.getDate())}` : `${pad(t.getHours())}:${pad(t.getMinutes())}`;
      },
    });
    const shown = this.points.filter(p => Number.isFinite(p.y));
    if (shown.length === 0) {
      this.frame.legend.textContent = this.storeOpen
        ? `${this.label} ---   no recorded rows in this time span`
        : `${this.label} ---   the trend store cannot be reached`;
      return;
    }
    const mean = shown.reduce((sum, p) => sum + p.y, 0) / shown.length;
    this.frame.legend.textContent = `${this.label} ${this.frame.format(shown[shown.length - 1].y)}   `
      + `mean ${this.frame.format(mean)}   rows ${shown.length}`;
  }
}

TrendGraph.refreshMs = 5000;
TrendGraph.gapSteps = 4;
