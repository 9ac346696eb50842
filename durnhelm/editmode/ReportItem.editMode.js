// Report item objects of a display page while the browser edits it: a click
// selects the item, a double-click asks the browser to edit its properties.
console.log("rpt JS load ok");

function ReportItem(id, jsonObj) {
    var self = this;
    var json = (typeof jsonObj === "object" && jsonObj !== null) ? jsonObj : {};
    this.uniqueId = id;
    this.json = jsonObj;
    this.element = document.getElementById(id);
    this.rptTagname = typeof json.rptTagname === "string" ? json.rptTagname : null;
    if (!this.element)
        return;
    this.element.addEventListener("click", function () {
        if (platformConnection)
            platformConnection.selectedHtmlElement(self.uniqueId);
    });
    this.element.addEventListener("dblclick", function () {
        if (platformConnection)
            platformConnection.sRptItemProperty(self.json);
    });
}
