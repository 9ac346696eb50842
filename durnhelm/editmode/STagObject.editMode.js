// Element objects of a display page while the browser edits it: a click on
// an element selects it, a double-click asks the browser to edit its
// properties. This script holds the page's one channel to the bridge.
//
// A page that brings its own run-time element library may draw its elements
// while it is edited, so that it looks as it does live: EditMode offers that
// library this script's element object (EditMode.STagObject, for the clicks)
// and a root of the element's own to draw in (EditMode.viewRoot), which the
// page's source does not hold, so that saving writes the page as it was
// written and nothing that was drawn.
console.log("load ok");

var platformConnection = null;

setTimeout(function () {
    try {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            platformConnection = channel.objects.platformConnection;
            if (typeof platformConnection !== "object" || platformConnection === null) {
                platformConnection = null;
                console.log("Establish Bridge Failed");
            }
        });
    } catch (e) {
        platformConnection = null;
        console.log("Establish Bridge Failed");
    }
}, 5);

function STagObject(id, jsonObj) {
    var self = this;
    var json = (typeof jsonObj === "object" && jsonObj !== null) ? jsonObj : {};
    function tag(key) {
        return typeof json[key] === "string" ? json[key] : null;
    }
    this.uniqueId = id;
    this.json = jsonObj;
    this.element = document.getElementById(id);
    this.IsTemplateObj = json.IsTemplateObj ? json.IsTemplateObj : 0;
    this.tagname = tag("tagname");
    this.profileTagname = tag("profileTagname");
    this.tndTagname = tag("tndTagname");
    this.CDActuatorTagname = tag("CDActuatorTagname");
    this.CDActuatorSPTagname = tag("CDActuatorSPTagname");
    this.colorMapTagname = tag("colorMapTagname");
    this.avgProfileTagname = tag("avgProfileTagname");
    if (!this.element || this.IsTemplateObj)
        return;
    this.element.addEventListener("click", function () {
        if (platformConnection)
            platformConnection.selectedHtmlElement(self.uniqueId);
    });
    this.element.addEventListener("dblclick", function () {
        if (!platformConnection)
            return;
        if (self.tagname)
            platformConnection.sWidgetProperty(self.json);
        else if (self.profileTagname || self.CDActuatorTagname || self.tndTagname || self.colorMapTagname
                 || self.avgProfileTagname)
            platformConnection.sGraphProperty(self.json);
    });
}

var EditMode = {
    STagObject: STagObject,
    // A container inside a shadow root of the element, with the page's style
    // sheets, that is shown in place of the element's own content.
    viewRoot: function (element) {
        var root = element.shadowRoot || element.attachShadow({ mode: "open" });
        root.textContent = "";
        document.querySelectorAll("link[rel='stylesheet'], style").forEach(function (sheet) {
            root.appendChild(sheet.cloneNode(true));
        });
        var style = document.createElement("style");
        style.textContent = ".edit-view { height: 100%; } .edit-view * { -webkit-user-modify: read-only; }";
        root.appendChild(style);
        var view = document.createElement("div");
        view.className = "edit-view";
        root.appendChild(view);
        return view;
    }
};
