#pragma once
// Resource preloading. Start-up creates the one instance after the OGRE root; it
// lives until the process ends, and a test deletes it before the root.
//
// RequestLoad creates the resource on the game thread and hands only its
// preparation (reading the file) to OGRE's work queue: this OGRE is built without
// locks around its resource tables, and a full background load never completes.
// The work queue answers on the game thread when the frame ends
// (Root::renderOneFrame processes its responses); the answer finishes the load
// there and ends the ticket as loaded or failed. Callers poll IsLoaded once a frame.
// The manager keeps each requested resource alive until its ticket ends.

#include <cstdint>
#include <map>
#include <string>

#include <OgreResource.h>
#include <OgreResourceBackgroundQueue.h>
#include <OgreSingleton.h>
#include <OgreWorkQueue.h>

enum class PreloadState {
    Pending, // the file is still being read
    Loaded,  // the resource is loaded
    Failed,  // the resource could not be loaded (or the ticket is unknown)
};

class CGAPreloadManager : public Ogre::Singleton<CGAPreloadManager>,
                          private Ogre::WorkQueue::RequestHandler,
                          private Ogre::WorkQueue::ResponseHandler {
public:
    // Registers with the root's work queue, starting the queue if it is not running.
    CGAPreloadManager();
    // Drops the requests still queued and waits for one being read.
    virtual ~CGAPreloadManager();

    // The ticket of the first request for this name, whatever its type and whatever
    // happened to the resource since; otherwise starts loading the resource of that
    // type (OGRE's resource type name, e.g. "Mesh") in group "General".
    Ogre::BackgroundProcessTicket RequestLoad(const std::string& resourceType, const std::string& name);
    // Whether the ticket's request has ended, loaded or failed; true for an unknown ticket.
    bool IsLoaded(Ogre::BackgroundProcessTicket ticket) const;
    // How the ticket's request stands; Failed for an unknown ticket.
    PreloadState GetState(Ogre::BackgroundProcessTicket ticket) const;

    // Loads every file of the group at once with PreloadFile, publishing the progress
    // through SetLoadingStatus.
    void PreloadGroup(const std::string& group);
    // Loads a ".mesh" (with shadow buffers), ".dds" or ".skeleton" file at once in
    // group "General"; the extension runs from the name's first '.' and its case
    // counts; other names load nothing. OGRE's exceptions pass to the caller.
    void PreloadFile(const std::string& file);

    static CGAPreloadManager& getSingleton();
    static CGAPreloadManager* getSingletonPtr();

private:
    struct Request {
        Ogre::BackgroundProcessTicket Ticket;
        PreloadState State;
        Ogre::ResourcePtr Resource; // held while Pending
    };

    // On a work queue thread: reads the resource's file.
    Ogre::WorkQueue::Response* handleRequest(const Ogre::WorkQueue::Request* request,
                                             const Ogre::WorkQueue* queue) override;
    // On the game thread: finishes the load and ends the ticket.
    void handleResponse(const Ogre::WorkQueue::Response* response, const Ogre::WorkQueue* queue) override;

    Request* FindRequest(Ogre::BackgroundProcessTicket ticket);
    void Finish(Request& request, PreloadState state, const std::string& why);

    std::map<std::string, Request> m_Requests; // by resource name; never removed
    std::map<Ogre::BackgroundProcessTicket, std::string> m_Names;
    Ogre::BackgroundProcessTicket m_NextTicket = 1;
    Ogre::WorkQueue* m_Queue = nullptr;
    Ogre::uint16 m_Channel = 0;
};
